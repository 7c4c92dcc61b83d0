#include "output/output.h"

#include <cstring>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "platform/platform.h"

uint32_t OUT_SO_FAR = 0;

// Line state of the anagram output.  The echo to stderr starts again from
// the state before the entry, so both streams get the same layout.
static int16_t out_index = 0;      // characters of the current entry, fill not counted
static int16_t out_column = 0;     // columns taken on the current line
static int16_t old_out_index = 0;  // out_index before the current entry
static int16_t old_out_column = 0; // out_column before the current entry

void columnlayout(FILE *f, int16_t *index, int16_t *column) {
  if (COL_WIDTH != 0) {
    const int16_t length = *index;
    // An entry that does not start in the last column is filled up to the
    // next column edge; an exact multiple of the width gets a whole column.
    if (*column + 1 < NUM_COLS) {
      for (int k = COL_WIDTH - length % COL_WIDTH; k > 0; k--) {
        std::fputc(' ', f);
      }
    }
    const int taken = length / COL_WIDTH + (length % COL_WIDTH != 0 ? 1 : 0);
    *column = static_cast<int16_t>(*column + taken);
    *index = 0;
  }
  if (COL_WIDTH == 0 || *column >= NUM_COLS) {
    std::fputc('\n', f);
    *index = 0;
    *column = 0;
  }
}

// Writes the words on WORDARRAY and their marks to f as one entry.
static void writeentry(FILE *f, int16_t n, int16_t stars, bool pluses) {
  for (int16_t k = 0; k < n; k++) {
    const char *const w = WORDARRAY[k];
    std::fputs(w, f);
    std::fputc(' ', f);
    out_index = static_cast<int16_t>(out_index + static_cast<int16_t>(std::strlen(w)) + 1);
  }
  for (int16_t k = 0; k < stars; k++) {
    std::fputc('*', f);
  }
  out_index = static_cast<int16_t>(out_index + stars);
  if (pluses) {
    for (int16_t k = 0; k < n; k++) {
      std::fputc('+', f);
    }
    out_index = static_cast<int16_t>(out_index + n);
  }
  columnlayout(f, &out_index, &out_column);
}

void printlist() {
  const int16_t n = WORDARRAYINDEX;
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return;
  }
  int16_t k = 0;
  if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
    for (int16_t p = 0; p < n; p++) {
      if (INTERESTINGARRAY[p] != 0) {
        k++;
      }
    }
    if (k < INTERESTING) {
      return;
    }
  }
  OUT_SO_FAR++;
  const bool pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) &&
                      (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
                      (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
  const int16_t stars = FLAG_INTERESTING != 0 ? k : 0;
  writeentry(stdout, n, stars, pluses);
  if (ECHO_STDERR != 0) {
    out_index = old_out_index;
    out_column = old_out_column;
    writeentry(stderr, n, stars, pluses);
  }
  old_out_index = out_index;
  old_out_column = out_column;
  checkoutput();
}

void resetoutput() {
  OUT_SO_FAR = 0;
  out_index = 0;
  out_column = 0;
  old_out_index = 0;
  old_out_column = 0;
  resetcandidatelisting();
}
