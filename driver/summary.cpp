// The settings summary on standard error.  It only prints: what it shows
// was derived before it runs (derive.cpp).
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "settings/settings.h"

static void writeoutputline(const givensettings &given) {
  std::fputs("     Output: ", stderr);
  if (SHOW_CANDIDATE_WORDS != 0) {
    std::fputs("candidate words only\n", stderr);
    return;
  }
  // The bounds as given: the summary tells what was asked for.
  const int16_t least = given.minwords;
  const int16_t most = given.maxwords;
  if (INTERESTING != 0) {
    std::fprintf(stderr, "anagrams with >= %d \"interesting\" word%s", INTERESTING,
                 INTERESTING == 1 ? "" : "s");
    if (least != -1 || most != -1) {
      std::fputs(",", stderr);
    }
  } else {
    std::fputs("all anagrams", stderr);
  }
  if (least == most && least != -1) {
    std::fprintf(stderr, " with exactly %d words", least);
  } else {
    if (least != -1) {
      std::fprintf(stderr, " with at least %d words", least);
    }
    if (most != -1) {
      std::fprintf(stderr, " %s at most %d words", least != -1 ? "and" : "with", most);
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

static const char depends_text[] = "depends on longest candidate word read.\n";

// The layout lines show the width and the number of columns as derived.
// A column width that only a number of columns brought in is not shown.
static void writelayoutlines(const givensettings &given) {
  if (PAGE_WIDTH != 0) {
    std::fprintf(stderr, " Page width: %d\n", PAGE_WIDTH);
  }
  if (PAGE_WIDTH != 0 || given.colwidth != 0) {
    std::fputs("Col. width : ", stderr);
    if (COL_WIDTH != 0) {
      std::fprintf(stderr, "%d\n", COL_WIDTH);
    } else {
      std::fputs(SHOW_CANDIDATE_WORDS != 0 ? depends_text : "unlimited\n", stderr);
    }
  }
  if (PAGE_WIDTH != 0 || NUM_COLS != 0) {
    std::fputs("Num columns: ", stderr);
    if (SHOW_CANDIDATE_WORDS != 0 && NUM_COLS == 0) {
      std::fputs(depends_text, stderr);
    } else {
      std::fprintf(stderr, "%d\n", NUM_COLS);
    }
  }
}

void writesummary(const givensettings &given) {
  if (QUIET != 0) {
    return;
  }
  std::fputs("\n", stderr);
  std::fprintf(stderr, "     Phrase: %s\n", STRING);
  writeoutputline(given);
  if (USE_WORD_COUNT != 0) {
    std::fputs("   Must use:", stderr);
    for (int16_t k = 0; k < USE_WORD_COUNT; k++) {
      std::fprintf(stderr, " %s", USE_WORDS[k]);
    }
    std::fputs("\n", stderr);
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
  if (SHARD_COUNT != 0) {
    std::fprintf(stderr, "      Shard: %d of %d\n", SHARD_INDEX, SHARD_COUNT);
  }
  writelayoutlines(given);
  // Only a folder the user did not name is shown: with -r or word files
  // here, the summary stays as it always was.
  if (WORDDIR_INSTALLED != 0) {
    std::fprintf(stderr, " Dictionary: %s\n", WORDDIR);
  }
  if (WORD_LIST != nullptr) {
    std::fprintf(stderr, "  Word list: %s\n", std::strcmp(WORD_LIST, "-") == 0 ? "standard input" : WORD_LIST);
  }
  std::fputs("\n", stderr);
}
