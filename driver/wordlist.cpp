// A plain word list searched at once (--words): read, folded and sifted as
// wordloom-mkdict reads it with no rule options, and made into the word
// files it would write, held in memory for the loading.
#include "driver/driver.h"

#include <cstdio>
#include <new>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "wordlist/wordlist.h"

void readwordlist() {
  if (WORD_LIST == nullptr) {
    return;
  }
  // Standard input may keep us waiting.
  showdisplay();
  // MEMORYFILES points at this for the rest of the run.
  static memoryfiles files;
  const std::string name = WORD_LIST;
  try {
    wordcollection c;
    std::string error;
    if (!readlist(name, c, false, error)) {
      error[0] = static_cast<char>(error[0] - 'a' + 'A');
      std::fprintf(stderr, "\n%s.\n", error.c_str());
      endprocess(exit_fault);
    }
    applyrules(wordrules{}, c);
    files.name = name == "-" ? "standard input" : name;
    for (int16_t len = 1; len <= longest_word; len++) {
      files.present[len] = writesfile(c, len);
      if (files.present[len]) {
        files.files[len] = encodelength(c, len);
      }
    }
  } catch (const std::bad_alloc &) {
    std::fputs("\nreadwordlist(): out of memory for the word list.\n", stderr);
    endprocess(exit_fault);
  }
  MEMORYFILES = &files;
}
