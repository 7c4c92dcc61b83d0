#include "driver/driver.h"

#include <cstdio>

#include "dictionary/dictionary.h"
#include "settings/settings.h"

int16_t phrasecolumnwidth() {
  // Worked out in 32 bits: from about 21,845 letters on it no longer fits
  // in 16, and the widest column that can be told is 32767.
  const int32_t w = STRINGLEN / 2 + STRINGLEN + 3;
  return static_cast<int16_t>(w > 32767 ? 32767 : w);
}

static void writeoutputline() {
  std::fputs("     Output: ", stderr);
  if (SHOW_CANDIDATE_WORDS != 0) {
    std::fputs("candidate words only\n", stderr);
    return;
  }
  if (INTERESTING != 0) {
    std::fprintf(stderr, "anagrams with >= %d \"interesting\" word%s", INTERESTING,
                 INTERESTING == 1 ? "" : "s");
    if (MIN_WORDS != -1 || MAX_WORDS != -1) {
      std::fputs(",", stderr);
    }
  } else {
    std::fputs("all anagrams", stderr);
  }
  if (MIN_WORDS == MAX_WORDS && MIN_WORDS != -1) {
    std::fprintf(stderr, " with exactly %d words", MIN_WORDS);
  } else {
    if (MIN_WORDS != -1) {
      std::fprintf(stderr, " with at least %d words", MIN_WORDS);
    }
    if (MAX_WORDS != -1) {
      std::fprintf(stderr, " %s at most %d words", MIN_WORDS != -1 ? "and" : "with", MAX_WORDS);
    }
  }
  std::fputs("\n", stderr);
}

static void writeflagline() {
  if (FLAG_INTERESTING == 0 && FLAG_MIN_WORDS == 0 && FLAG_MAX_WORDS == 0) {
    return;
  }
  std::fputs("       Flag: ", stderr);
  const bool counts = FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0;
  if (FLAG_INTERESTING != 0) {
    std::fputs(counts ? "interesting anagrams; " : "interesting anagrams", stderr);
  }
  if (counts) {
    std::fputs("anagrams", stderr);
  }
  if (FLAG_MIN_WORDS != 0) {
    std::fprintf(stderr, FLAG_MIN_WORDS == FLAG_MAX_WORDS ? " with exactly %d words" : " with >= %d words",
                 FLAG_MIN_WORDS);
  }
  if (FLAG_MAX_WORDS != 0) {
    if (FLAG_MIN_WORDS == 0) {
      std::fprintf(stderr, " with <= %d words", FLAG_MAX_WORDS);
    } else if (FLAG_MIN_WORDS != FLAG_MAX_WORDS) {
      std::fprintf(stderr, " and <= %d words", FLAG_MAX_WORDS);
    }
  }
  std::fputs("\n", stderr);
}

static const char DEPENDS[] = "depends on longest candidate word read.\n";

static void writelayoutlines() {
  const int16_t w = phrasecolumnwidth();
  if (PAGE_WIDTH != 0) {
    std::fprintf(stderr, " Page width: %d\n", PAGE_WIDTH);
  }
  if (PAGE_WIDTH != 0 || COL_WIDTH != 0) {
    std::fputs("Col. width : ", stderr);
    if (PAGE_WIDTH != 0 && COL_WIDTH == 0) {
      if (NUM_COLS != 0) {
        COL_WIDTH = static_cast<int16_t>(PAGE_WIDTH / NUM_COLS);
      } else if (SHOW_CANDIDATE_WORDS == 0) {
        COL_WIDTH = w;
      }
    }
    if (COL_WIDTH != 0) {
      std::fprintf(stderr, "%d\n", COL_WIDTH);
    } else {
      std::fputs(SHOW_CANDIDATE_WORDS != 0 ? DEPENDS : "unlimited\n", stderr);
    }
  }
  if (PAGE_WIDTH != 0 || NUM_COLS != 0) {
    std::fputs("Num columns: ", stderr);
    if (PAGE_WIDTH != 0 && NUM_COLS == 0 && COL_WIDTH != 0) {
      NUM_COLS = static_cast<int16_t>(PAGE_WIDTH / COL_WIDTH);
    }
    if (PAGE_WIDTH == 0 && SHOW_CANDIDATE_WORDS == 0 && COL_WIDTH == 0) {
      // Too late for the column-width line: this width is used, not shown.
      COL_WIDTH = w;
    }
    if (SHOW_CANDIDATE_WORDS != 0 && NUM_COLS == 0) {
      std::fputs(DEPENDS, stderr);
    } else {
      std::fprintf(stderr, "%d\n", NUM_COLS);
    }
  }
}

void writesummary() {
  std::fputs("\n", stderr);
  std::fprintf(stderr, "     Phrase: %s\n", STRING);
  writeoutputline();
  if (MIN_WORDS == -1) {
    MIN_WORDS = 1;
  }
  if (MAX_WORDS == -1) {
    MAX_WORDS = 32767;
  }
  writeflagline();
  if (ECHO_STDERR != 0) {
    std::fputs("       Echo: to stderr also\n", stderr);
  }
  std::fprintf(stderr, " Dupe words: %sallowed\n", NO_DUPES != 0 ? "NOT " : "");
  if (STATUS != 0) {
    std::fprintf(stderr, "     Status: %d\n", STATUS);
  } else {
    std::fputs("     Status: OFF\n", stderr);
  }
  writelayoutlines();
  std::fputs("\n", stderr);
}

void layoutafterloading() {
  if (SHOW_CANDIDATE_WORDS != 0 && COL_WIDTH == 0) {
    COL_WIDTH = static_cast<int16_t>(MAX_WORD_LEN + 1);
  }
  if (PAGE_WIDTH != 0 && COL_WIDTH != 0) {
    NUM_COLS = static_cast<int16_t>(PAGE_WIDTH / COL_WIDTH);
  }
}
