// The words of -u: checked against the length limits and the phrase and
// taken out of it before the loading, and looked for in the dictionary
// after it.  Each fault ends the run with one line that names the word.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

[[noreturn]] static void refuse(const char *format, const char *word, int a = 0, int b = 0) {
  std::fprintf(stderr, format, word, a, b);
  endprocess(EXIT_FAULT);
}

void takegivenwords() {
  for (int16_t k = 0; k < GIVEN_COUNT; k++) {
    const char *const w = GIVEN_WORDS[k];
    const int len = static_cast<int>(std::strlen(w));
    if (len > MAX_WORD_LEN) {
      refuse("The word '%s' given with -u has %d letters; -a allows at most %d.\n", w, len, MAX_WORD_LEN);
    }
    if (len < MIN_WORD_LEN) {
      refuse(len == 1 ? "The word '%s' given with -u has %d letter; -m asks for at least %d.\n"
                      : "The word '%s' given with -u has %d letters; -m asks for at least %d.\n",
             w, len, MIN_WORD_LEN);
    }
    if (takeoutgiven(w) == 0) {
      refuse(GIVENCOUNT == 0 ? "The word '%s' given with -u does not fit the phrase.\n"
                             : "The word '%s' given with -u does not fit the letters that the -u words before it leave.\n",
             w);
    }
  }
  // Under -d the candidates leave the given words out, so a word given
  // twice would come out twice all the same.
  if (NO_DUPES != 0) {
    for (int16_t k = 1; k < GIVENCOUNT; k++) {
      for (int16_t m = 0; m < k; m++) {
        if (std::strcmp(GIVEN[k].word, GIVEN[m].word) == 0) {
          refuse("Sorry, -d allows no word twice, and '%s' is given twice with -u.\n", GIVEN[k].word);
        }
      }
    }
  }
}

void checkgivenwords() {
  for (int16_t k = 0; k < GIVENCOUNT; k++) {
    if (GIVEN[k].place < 0) {
      refuse("The word '%s' given with -u is not in the dictionary.\n", GIVEN[k].word);
    }
  }
  arrangegiven();
}
