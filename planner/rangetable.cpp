#include "planner/planner.h"

#include <cstdio>
#include <cstdlib>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

rangerow *RANGETABLE = nullptr;
int DONE = 0;
int GLOBAL = 0;

// Rows allocated, kept apart from STRINGLEN so that the table can still be
// freed after the phrase state has been reset.
static int tablerows = 0;

// The candidate store has no lengths above this.
static constexpr int LONGESTLENGTH = 6;

// A length can take part in a split only when it lies within the narrowed
// limits and has at least one candidate word.
static bool usable(int len) {
  return len >= 1 && len <= LONGESTLENGTH && len >= MIN_WORD_LEN && len <= MAX_WORD_LEN &&
         COUNTS[len] != 0;
}

// Largest usable length that is at most `cap`, or 0.
static int largestusable(int cap) {
  for (int t = cap < LONGESTLENGTH ? cap : LONGESTLENGTH; t >= 1; t--) {
    if (usable(t)) {
      return t;
    }
  }
  return 0;
}

// Smallest usable length from `from` to `to`, or 0.
static int smallestusable(int from, int to) {
  const int last = to < LONGESTLENGTH ? to : LONGESTLENGTH;
  for (int t = from < 1 ? 1 : from; t <= last; t++) {
    if (usable(t)) {
      return t;
    }
  }
  return 0;
}

int findmax(int len) {
  for (int i = len; i >= MIN_WORD_LEN && DONE == 0; i--) {
    if (!usable(i)) {
      continue;
    }
    const int hold = GLOBAL;
    // Most copies of the longest length first, so that the first split
    // found is one that holds the longest length of any split.
    for (int j = hold / i; j >= 0 && DONE == 0; j--) {
      GLOBAL = hold - j * i;
      if (GLOBAL == 0) {
        DONE = 1;
        return j > 0 ? i : 0;
      }
      const int t = largestusable(i - 1 < GLOBAL ? i - 1 : GLOBAL);
      if (t > 0) {
        const int r = findmax(t);
        if (r > 0) {
          return j > 0 ? i : r;
        }
      }
    }
    GLOBAL = hold;
  }
  return 0;
}

int findmin(int len, int maxl) {
  for (int i = len; i <= maxl && DONE == 0; i++) {
    if (!usable(i)) {
      continue;
    }
    const int hold = GLOBAL;
    const int q = hold / i;
    // Counts 1 to q before none: a split that uses this length at all is
    // found before one made only of longer lengths.
    for (int trial = 1; trial <= q + 1 && DONE == 0; trial++) {
      const int k = trial <= q ? trial : 0;
      GLOBAL = hold - k * i;
      if (GLOBAL == 0) {
        DONE = 1;
        return k > 0 ? i : 0;
      }
      const int t = smallestusable(i + 1, maxl);
      if (t > 0) {
        const int r = findmin(t, maxl);
        if (r > 0) {
          return k > 0 ? i : r;
        }
      }
    }
    GLOBAL = hold;
  }
  return 0;
}

// Whether m letters have a split under cap c, read from rows already built.
// Row 0 is the empty split; rows below MIN_WORD_LEN and caps below it have
// none, since no usable length is that short.
static bool hassplit(int m, int c) {
  if (m == 0) {
    return true;
  }
  const int cap = c < m ? c : m;
  if (cap < MIN_WORD_LEN) {
    return false;
  }
  return RANGETABLE[m].lens[cap].max != 0;
}

// The entry of n letters under cap l, built from the rows below n.  It
// gives what findmin() and findmax() give (the shortest and the longest
// length of any split), but in a handful of look-ups: their searches try
// every combination of counts before they report that an entry has no
// split, which grows steeply with the phrase length.
static rangeentry rangeentryfor(int n, int l) {
  rangeentry e{0, 0};
  const int top = l < n ? l : n;
  // Longest: the largest e whose remaining n - e letters split under cap e.
  for (int len = largestusable(top); len > 0; len = largestusable(len - 1)) {
    if (hassplit(n - len, len)) {
      e.max = static_cast<int16_t>(len);
      break;
    }
  }
  if (e.max == 0) {
    return e;
  }
  // Shortest: the smallest e with n - e letters left to split under cap l;
  // e.max itself qualifies, so this always finds one.
  for (int len = smallestusable(MIN_WORD_LEN, top); len > 0; len = smallestusable(len + 1, top)) {
    if (hassplit(n - len, l)) {
      e.min = static_cast<int16_t>(len);
      break;
    }
  }
  return e;
}

static void freetable() {
  if (RANGETABLE != nullptr) {
    for (int n = 0; n < tablerows; n++) {
      std::free(RANGETABLE[n].lens);
    }
    std::free(RANGETABLE);
  }
  RANGETABLE = nullptr;
  tablerows = 0;
}

void computerangetable() {
  // Only a test builds the table twice; the old one is not needed then.
  freetable();
  const int rows = STRINGLEN + 1;
  RANGETABLE = static_cast<rangerow *>(std::malloc(static_cast<size_t>(rows) * sizeof(rangerow)));
  if (RANGETABLE == nullptr) {
    std::fputs("\ncomputerangetable(): malloc() failed.\n", stderr);
    endprocess(EXIT_FAULT);
  }
  std::fputs(":     ", stderr);
  for (int n = 0; n < rows; n++) {
    rangeentry *const lens =
        static_cast<rangeentry *>(std::malloc(static_cast<size_t>(n + 1) * sizeof(rangeentry)));
    if (lens == nullptr) {
      std::fprintf(stderr, "\ncomputerangetable(): malloc() failed for RANGETABLE[%d].lens.\n", n);
      endprocess(EXIT_FAULT);
    }
    RANGETABLE[n].lens = lens;
    tablerows = n + 1;
    const int percent = STRINGLEN > 0 ? n * 100 / STRINGLEN : 100;
    std::fprintf(stderr, "\b\b\b\b%3d%%", percent);
    // Entries below MIN_WORD_LEN are never read; zeros keep them harmless.
    for (int l = 0; l <= n && l < MIN_WORD_LEN; l++) {
      lens[l] = rangeentry{0, 0};
    }
    for (int l = MIN_WORD_LEN; l <= n; l++) {
      // No length above LONGESTLENGTH is usable, so a larger cap changes
      // nothing.
      lens[l] = l > LONGESTLENGTH && LONGESTLENGTH >= MIN_WORD_LEN ? lens[LONGESTLENGTH]
                                                                   : rangeentryfor(n, l);
    }
  }
  std::fputs("\b\b\b\bDone.\n", stderr);
}

void resetplanner() {
  freetable();
  DONE = 0;
  GLOBAL = 0;
  STARTLEN = 0;
}
