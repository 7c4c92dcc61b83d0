/*
 * Searches depth first for sets of dictionary words that use up the phrase's letters, and prints
 * each set that passes the filters. refanagrams takes a word's letters out of HISTOGRAM, puts the
 * word on WORDARRAY and calls itself for the letters left; at none left refprintlist filters,
 * counts and lays out the entry. Between words it also polls the keyboard, and refdispatchkey
 * answers through its result and the `quit` and `skipword` flags. This state outlives a run, so
 * resetreference has to come before a second one.
 */
#include "tests/reference/refsearch.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dictionary/dictionary.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/support.h"

uint32_t REF_OUT_SO_FAR = 0;
int16_t OTHER_HISTOGRAM[256] = {};

// ---- Status routines -----------------------------------------------------

static int16_t refoutermostlen = 0;
static int32_t refoutermostindex = 0;

static int32_t refcountbetween(int from, int to) {
  int32_t sum = 0;
  for (int len = from < 1 ? 1 : from; len <= to && len <= longest_word; len++) {
    sum += COUNTS[len];
  }
  return sum;
}

// The search goes from long words to short, so all longer words count as done. With 10, 20 and 30
// words of lengths 5, 4 and 3, index 5 at length 4 is position 15 of 60 and prints "16 of 60 (25%
// done)".
static void refpercentdone() {
  const int32_t total = refcountbetween(MIN_WORD_LEN, MAX_WORD_LEN);
  const int32_t position = refoutermostindex + refcountbetween(refoutermostlen + 1, MAX_WORD_LEN);
  const int32_t percentage = total > 0 ? position * 100 / total : 0;
  std::fprintf(stderr, "  %ld of %ld (%ld%% done)", static_cast<long>(position + 1), static_cast<long>(total),
               static_cast<long>(percentage));
}

static void refhowmanyout() { std::fprintf(stderr, "  %lu output", static_cast<unsigned long>(REF_OUT_SO_FAR)); }

static void refstatus(const char *s) {
  if (STATUS > 0) {
    std::fprintf(stderr, "Current word '%s'", s);
  }
  if (STATUS > 1) {
    refpercentdone();
  }
  if (STATUS > 2) {
    refhowmanyout();
  }
  if (STATUS != 0) {
    std::fputc('\n', stderr);
  }
}

static void refallstatus(const char *s) {
  std::fputs("Testing '", stderr);
  for (int16_t k = 0; k < WORDARRAYINDEX; k++) {
    std::fputs(WORDARRAY[k], stderr);
    std::fputc(' ', stderr);
  }
  std::fputs(s, stderr);
  std::fputc('\'', stderr);
  refpercentdone();
  refhowmanyout();
  std::fputc('\n', stderr);
}

// The help block as the tests expect it, not as the program holds it.
static void refshowactivekeys() { std::fputs(help_text, stderr); }

// ---- Anagram output ------------------------------------------------------

// 32 bits, as in the program: entries of long phrases pass 32,767 characters.
static int32_t out_index = 0;
static int32_t out_column = 0;
// The position before the current entry, so that its echo on stderr is laid out like the one on
// stdout.
static int32_t old_out_index = 0;
static int32_t old_out_column = 0;

// An entry may span several columns: 25 characters at width 20 get 15 blanks and take 2 columns.
// The padding is left out when the entry starts in the last column, as the row ends there.
static void refcolumnlayout(FILE *f) {
  if (COL_WIDTH != 0) {
    const int32_t length = out_index;
    if (out_column + 1 < NUM_COLS) {
      for (int k = COL_WIDTH - length % COL_WIDTH; k > 0; k--) {
        std::fputc(' ', f);
      }
    }
    const int taken = length / COL_WIDTH + (length % COL_WIDTH != 0 ? 1 : 0);
    out_column += taken;
    out_index = 0;
  }
  if (COL_WIDTH == 0 || out_column >= NUM_COLS) {
    std::fputc('\n', f);
    out_index = 0;
    out_column = 0;
  }
}

static void refwriteentry(FILE *f, int16_t n, int16_t stars, bool pluses) {
  for (int16_t k = 0; k < n; k++) {
    const char *const w = WORDARRAY[k];
    std::fputs(w, f);
    std::fputc(' ', f);
    out_index += static_cast<int32_t>(std::strlen(w)) + 1;
  }
  for (int16_t k = 0; k < stars; k++) {
    std::fputc('*', f);
  }
  out_index += stars;
  if (pluses) {
    for (int16_t k = 0; k < n; k++) {
      std::fputc('+', f);
    }
    out_index += n;
  }
  refcolumnlayout(f);
}

// True when the words on WORDARRAY hold every word given with -u, each as
// often as it is given.
static bool holdsgivenwords() {
  // Each word on the stack can answer for one given word only, so CAT given twice needs two CATs.
  std::vector<bool> used(static_cast<size_t>(WORDARRAYINDEX), false);
  for (int16_t g = 0; g < USE_WORD_COUNT; g++) {
    int16_t k = 0;
    while (k < WORDARRAYINDEX && (used[static_cast<size_t>(k)] || std::strcmp(WORDARRAY[k], USE_WORDS[g]) != 0)) {
      k++;
    }
    if (k == WORDARRAYINDEX) {
      return false;
    }
    used[static_cast<size_t>(k)] = true;
  }
  return true;
}

void refprintlist() {
  const int16_t n = WORDARRAYINDEX;
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return;
  }
  // -u keeps only the anagrams that hold the words given.
  if (USE_WORD_COUNT != 0 && !holdsgivenwords()) {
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
  REF_OUT_SO_FAR++;
  // A limit of 0 is no limit: with FLAG_MIN_WORDS 2 and FLAG_MAX_WORDS 0, entries of two or more
  // words get pluses.
  const bool pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) &&
                      (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
                      (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
  const int16_t stars = FLAG_INTERESTING != 0 ? k : 0;
  refwriteentry(stdout, n, stars, pluses);
  if (ECHO_STDERR != 0) {
    out_index = old_out_index;
    out_column = old_out_column;
    refwriteentry(stderr, n, stars, pluses);
  }
  old_out_index = out_index;
  old_out_column = out_column;
  checkoutput();
}

// ---- The search ----------------------------------------------------------

static int16_t level = 0;
static int16_t quit = 0;
static int16_t skipword = 0;
static int16_t interesting = 0;

enum refkeyaction { ref_go_on, ref_return, ref_next_word };

// Looks only at whether a letter is left at all, so TOT passes with a single T; reftakeout does
// the exact count.
static bool refquicktest(const char *w) {
  for (; *w != '\0'; w++) {
    if (HISTOGRAM[static_cast<unsigned char>(*w)] == 0) {
      return false;
    }
  }
  return true;
}

// All or nothing: with one T left, TOT fails on its second T and the saved counts come back,
// undoing the T and O already taken.
static bool reftakeout(const char *w) {
  for (int c = 'A'; c <= 'Z'; c++) {
    OTHER_HISTOGRAM[c] = HISTOGRAM[c];
  }
  for (; *w != '\0'; w++) {
    if (--HISTOGRAM[static_cast<unsigned char>(*w)] < 0) {
      for (int c = 'A'; c <= 'Z'; c++) {
        HISTOGRAM[c] = OTHER_HISTOGRAM[c];
      }
      return false;
    }
  }
  return true;
}

static refkeyaction refdispatchkey(int16_t key, const char *w) {
  if (key >= 'a' && key <= 'z') {
    key = static_cast<int16_t>(key - 'a' + 'A');
  }
  switch (key) {
  case 'P':
    std::fputs("Paused; hit any key to continue...", stderr);
    getkey();
    std::fputs("Continuing...\n", stderr);
    return ref_go_on;
  case 'Q':
    std::fputs("Quitting...\n", stderr);
    quit = 1;
    return ref_return;
  case 'E':
    ECHO_STDERR = ECHO_STDERR == 0 ? 1 : 0;
    std::fprintf(stderr, "Echo to stderr: %s\n", ECHO_STDERR != 0 ? "ON" : "OFF");
    return ref_go_on;
  case 'N':
    std::fputs("Skipping to next word...\n", stderr);
    skipword = 1;
    // Deeper levels must unwind to the outermost word first; at level 1 moving on is enough.
    return level > 1 ? ref_return : ref_next_word;
  case 'S':
    STATUS = static_cast<int16_t>(STATUS + 1);
    if (STATUS > 3) {
      STATUS = 0;
    }
    if (STATUS != 0) {
      std::fprintf(stderr, "Status: %d\n", STATUS);
    } else {
      std::fputs("Status: OFF\n", stderr);
    }
    return ref_go_on;
  case '?':
    refallstatus(w);
    return ref_go_on;
  default:
    refshowactivekeys();
    return ref_go_on;
  }
}

// Tries words from length STARTLEN down to `endlen`, longest first; `index` applies to the first
// length only, and shorter ones start at 0.
void refanagrams(int32_t index, int16_t endlen) {
  level++;
  // A copy, because the recursive calls below overwrite STARTLEN.
  const int16_t startlen = static_cast<int16_t>(STARTLEN);
  const int16_t last = endlen < 1 ? 1 : endlen;
  for (int16_t i = startlen; i >= last; i--) {
    if (rangeat(LETTERSLEFT, i).max == 0 || WORDARRAYINDEX >= MAX_WORDS) {
      continue;
    }
    const char *const words = WORDS[i];
    const int32_t count = COUNTS[i];
    const size_t slot = static_cast<size_t>(i) + 1;
    for (int32_t j = i == startlen ? index : 0; j < count; j++) {
      const char *const w = words + static_cast<size_t>(j) * slot;
      if (!refquicktest(w)) {
        continue;
      }
      // Returning here lets each caller go on to putbackword, so the letters are restored as the
      // levels unwind.
      if (quit != 0 || INTERRUPTED != 0 || (skipword != 0 && level > 1)) {
        level--;
        return;
      }
      skipword = 0;
      interesting = candidateinteresting(i, j);
      if (level == 1) {
        refoutermostlen = i;
        refoutermostindex = j;
        refstatus(w);
      }
      if (kbhit() != 0) {
        const int16_t key = getkey();
        const refkeyaction act = key < 0 ? ref_go_on : refdispatchkey(key, w);
        if (act == ref_return) {
          level--;
          return;
        }
        if (act == ref_next_word) {
          continue;
        }
      }
      if (!reftakeout(w)) {
        continue;
      }
      LETTERSLEFT = static_cast<int16_t>(LETTERSLEFT - i);
      INTERESTINGARRAY[WORDARRAYINDEX] = interesting;
      WORDARRAY[WORDARRAYINDEX] = w;
      WORDARRAYINDEX++;
      // With MIN_WORD_LEN 3, two letters left match neither branch: no word fits, so the word just
      // goes back.
      if (LETTERSLEFT >= MIN_WORD_LEN) {
        const int16_t cap = LETTERSLEFT < i ? LETTERSLEFT : i;
        const rangeentry e = rangeat(LETTERSLEFT, cap);
        if (e.min != 0) {
          STARTLEN = e.max;
          // Going on from j, not from 0, keeps CAT DOG from coming again as DOG CAT; NO_DUPES 1
          // also passes over the word itself, 0 lets it repeat.
          refanagrams(STARTLEN == i ? j + NO_DUPES : 0, e.min);
        }
      } else if (LETTERSLEFT == 0) {
        refprintlist();
      }
      // Nothing else here restores the letters, LETTERSLEFT or WORDARRAYINDEX; the next word
      // relies on putbackword for all three.
      putbackword(w);
    }
  }
  level--;
}

// Clears this search's own state only; STATUS and ECHO_STDERR, which keys can change, keep their
// values.
void resetreference() {
  REF_OUT_SO_FAR = 0;
  refoutermostlen = 0;
  refoutermostindex = 0;
  out_index = 0;
  out_column = 0;
  old_out_index = 0;
  old_out_column = 0;
  level = 0;
  quit = 0;
  skipword = 0;
  interesting = 0;
  for (int16_t &c : OTHER_HISTOGRAM) {
    c = 0;
  }
}
