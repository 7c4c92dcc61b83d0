// The words of -u: checked against the length limits and the phrase and
// taken out of it before the loading, and looked for in the dictionary
// after it.  Each fault ends the run with one line that names the word.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Ends the run with the one line that says why the word cannot be used.
[[noreturn]] static void refuse(const std::string &word, const std::string &why) {
  std::fprintf(stderr, "The word '%s' given with -u %s.\n", word.c_str(), why.c_str());
  endprocess(exit_fault);
}

void takegivenwords() {
  for (int16_t k = 0; k < USE_WORD_COUNT; k++) {
    const char *const w = USE_WORDS[k];
    const std::string letters = std::to_string(std::strlen(w)) + (std::strlen(w) == 1 ? " letter" : " letters");
    if (std::strlen(w) > static_cast<size_t>(MAX_WORD_LEN)) {
      refuse(w, "has " + letters + "; -a allows at most " + std::to_string(MAX_WORD_LEN));
    }
    if (std::strlen(w) < static_cast<size_t>(MIN_WORD_LEN)) {
      refuse(w, "has " + letters + "; -m asks for at least " + std::to_string(MIN_WORD_LEN));
    }
    if (takeoutgiven(w) == 0) {
      refuse(w, TAKENOUTCOUNT == 0 ? "does not fit the phrase" : "does not fit the letters that the -u words before it leave");
    }
  }
  // Under -d the candidates leave the given words out, so a word given
  // twice would come out twice all the same.
  if (NO_DUPES != 0) {
    for (int16_t k = 1; k < TAKENOUTCOUNT; k++) {
      for (int16_t m = 0; m < k; m++) {
        if (std::strcmp(TAKENOUT[k].word, TAKENOUT[m].word) == 0) {
          std::fprintf(stderr, "Sorry, -d allows no word twice, and '%s' is given twice with -u.\n", TAKENOUT[k].word);
          endprocess(exit_fault);
        }
      }
    }
  }
}

void checkgivenwords() {
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    if (TAKENOUT[k].place < 0) {
      refuse(TAKENOUT[k].word, "is not in the dictionary");
    }
  }
  arrangegiven();
}
