// The phrase as people paste it (--phrase): its letters folded as a word
// list's are, everything else dropped.
#include "driver/driver.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "settings/settings.h"
#include "wordlist/wordlist.h"

char *foldedphrase() {
  // STRING points into this for the rest of the run.
  static std::string letters;
  const phrasekind kind = foldphrase(PHRASE_TEXT, letters);
  if (kind == phrasenotutf8) {
    std::fputs("The phrase given with --phrase is not UTF-8 text.\n", stderr);
    endprocess(exit_fault);
  }
  if (kind == phrasenoletters) {
    std::fputs("The phrase given with --phrase has no letters.\n", stderr);
    endprocess(exit_fault);
  }
  return letters.data();
}
