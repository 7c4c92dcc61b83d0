/*
 * Takes words out of a letter histogram and puts them back. The words taken lie on a stack whose
 * next free slot is WORDARRAYINDEX, so putbackword must get the word taken last: it pops one slot
 * without comparing.
 */
#include "dictionary/dictionary.h"

#include <cstdlib>

char *STRING = nullptr;
int16_t STRINGLEN = 0;
int16_t HISTOGRAM[256] = {};
int16_t LETTERSLEFT = 0;
const char **WORDARRAY = nullptr;
int16_t *INTERESTINGARRAY = nullptr;
int16_t WORDARRAYINDEX = 0;

static unsigned char code(char c) { return static_cast<unsigned char>(c); }

int16_t testremoveword(const char *word, int16_t interesting) {
  int16_t i = 0;
  for (; word[i] != '\0'; i++) {
    // The count is tested before it drops: a letter at 0 goes to -1 here, and the undo loop,
    // starting at i itself, brings it back to 0.
    if (HISTOGRAM[code(word[i])]-- <= 0) {
      // Missing letter: undo every decrement made, this one included.
      for (int16_t k = i; k >= 0; k--) {
        HISTOGRAM[code(word[k])]++;
      }
      return 0;
    }
  }
  LETTERSLEFT = static_cast<int16_t>(LETTERSLEFT - i);
  INTERESTINGARRAY[WORDARRAYINDEX] = interesting;
  WORDARRAY[WORDARRAYINDEX] = word;
  WORDARRAYINDEX++;
  return 1;
}

void putbackword(const char *word) {
  WORDARRAYINDEX--;
  int16_t n = 0;
  for (; word[n] != '\0'; n++) {
    HISTOGRAM[code(word[n])]++;
  }
  LETTERSLEFT = static_cast<int16_t>(LETTERSLEFT + n);
}

int16_t testword(const char *word, int16_t interesting) {
  const int16_t r = testremoveword(word, interesting);
  if (r == 1) {
    putbackword(word);
  }
  return r;
}
