#include "output/output.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "settings/settings.h"

uint32_t OUT_SO_FAR = 0;

// Line state of the anagram output.  The echo to stderr is the very text
// written to stdout, so both streams get the same layout without a second
// line state.
static int16_t out_index = 0;  // characters of the current entry, fill not counted
static int16_t out_column = 0; // columns taken on the current line

layoutstep columnlayout(int16_t *index, int16_t *column) {
  layoutstep step{0, false};
  if (COL_WIDTH != 0) {
    const int16_t length = *index;
    // An entry that does not start in the last column is filled up to the
    // next column edge; an exact multiple of the width gets a whole column.
    if (*column + 1 < NUM_COLS) {
      step.blanks = COL_WIDTH - length % COL_WIDTH;
    }
    const int taken = length / COL_WIDTH + (length % COL_WIDTH != 0 ? 1 : 0);
    *column = static_cast<int16_t>(*column + taken);
    *index = 0;
  }
  if (COL_WIDTH == 0 || *column >= NUM_COLS) {
    step.newline = true;
    *index = 0;
    *column = 0;
  }
  return step;
}

entrymarks markentry(int16_t n) {
  entrymarks m{false, 0, false};
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return m;
  }
  int16_t k = 0;
  if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
    for (int16_t p = 0; p < n; p++) {
      if (INTERESTINGARRAY[p] != 0) {
        k++;
      }
    }
    if (k < INTERESTING) {
      return m;
    }
  }
  m.passes = true;
  m.pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) && (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
             (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
  m.stars = FLAG_INTERESTING != 0 ? k : 0;
  return m;
}

void writeentry(const char *text, size_t n) {
  OUT_SO_FAR++;
  // Kept across calls, so that writing an entry allocates nothing once
  // the longest entry has been seen.
  static std::string line;
  line.assign(text, n);
  out_index = static_cast<int16_t>(out_index + static_cast<int16_t>(n));
  const layoutstep step = columnlayout(&out_index, &out_column);
  line.append(static_cast<size_t>(step.blanks), ' ');
  if (step.newline) {
    line.push_back('\n');
  }
  outputbytes(line.data(), line.size());
  if (ECHO_STDERR != 0) {
    // One write for the whole entry: stderr is unbuffered.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  entrydone();
}

void printlist() {
  const int16_t n = WORDARRAYINDEX;
  const entrymarks m = markentry(n);
  if (!m.passes) {
    return;
  }
  // Kept across calls, so that building an entry allocates nothing once
  // the longest entry has been seen.
  static std::string text;
  text.clear();
  for (int16_t k = 0; k < n; k++) {
    text.append(WORDARRAY[k]);
    text.push_back(' ');
  }
  text.append(static_cast<size_t>(m.stars < 0 ? 0 : m.stars), '*');
  if (m.pluses) {
    text.append(static_cast<size_t>(n), '+');
  }
  writeentry(text.data(), text.size());
}

void resetoutput() {
  OUT_SO_FAR = 0;
  out_index = 0;
  out_column = 0;
  OUTUSED = 0;
  resetcandidatelisting();
}
