// The settings the driver derives from the ones given: the plain word-count
// bounds, and the column layout before and after the loading.
#include "driver/driver.h"

#include "dictionary/dictionary.h"
#include "settings/settings.h"

int16_t phrasecolumnwidth() {
  // Worked out in 32 bits: from about 21,845 letters on it no longer fits
  // in 16, and the widest column that can be told is 32767.
  const int32_t w = STRINGLEN / 2 + STRINGLEN + 3;
  return static_cast<int16_t>(w > 32767 ? 32767 : w);
}

givensettings asgiven() { return givensettings{MIN_WORDS, MAX_WORDS, COL_WIDTH}; }

void derivewordbounds() {
  if (MIN_WORDS == -1) {
    MIN_WORDS = 1;
  }
  if (MAX_WORDS == -1) {
    MAX_WORDS = 32767;
  }
}

void layoutbeforeloading() {
  const int16_t w = phrasecolumnwidth();
  // A page width divides into the columns given, or into columns of the
  // phrase column width; the listing waits for its longest word.
  if (PAGE_WIDTH != 0 && COL_WIDTH == 0) {
    if (NUM_COLS != 0) {
      COL_WIDTH = static_cast<int16_t>(PAGE_WIDTH / NUM_COLS);
    } else if (SHOW_CANDIDATE_WORDS == 0) {
      COL_WIDTH = w;
    }
  }
  if (PAGE_WIDTH != 0 && NUM_COLS == 0 && COL_WIDTH != 0) {
    NUM_COLS = static_cast<int16_t>(PAGE_WIDTH / COL_WIDTH);
  }
  // Columns without a page or a width: anagrams get the phrase column
  // width, which the summary does not show.
  if (PAGE_WIDTH == 0 && NUM_COLS != 0 && SHOW_CANDIDATE_WORDS == 0 && COL_WIDTH == 0) {
    COL_WIDTH = w;
  }
}

void layoutafterloading() {
  if (SHOW_CANDIDATE_WORDS != 0 && COL_WIDTH == 0) {
    COL_WIDTH = static_cast<int16_t>(MAX_WORD_LEN + 1);
  }
  if (PAGE_WIDTH != 0 && COL_WIDTH != 0) {
    NUM_COLS = static_cast<int16_t>(PAGE_WIDTH / COL_WIDTH);
  }
}
