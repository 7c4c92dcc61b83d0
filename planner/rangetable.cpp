#include "planner/planner.h"

#include <cstdio>
#include <cstdlib>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

rangerow *RANGETABLE = nullptr;

// Rows allocated, kept apart from STRINGLEN so that the table can still be
// freed after the phrase state has been reset.
static int tablerows = 0;

// A length can take part in a split only when it lies within the narrowed
// limits and has at least one candidate word.
static bool usable(int len) {
  return len >= 1 && len <= longest_word && len >= MIN_WORD_LEN && len <= MAX_WORD_LEN && COUNTS[len] != 0;
}

// Largest usable length that is at most `cap`, or 0.
static int largestusable(int cap) {
  for (int t = cap < longest_word ? cap : longest_word; t >= 1; t--) {
    if (usable(t)) {
      return t;
    }
  }
  return 0;
}

// Smallest usable length from `from` to `to`, or 0.
static int smallestusable(int from, int to) {
  const int last = to < longest_word ? to : longest_word;
  for (int t = from < 1 ? 1 : from; t <= last; t++) {
    if (usable(t)) {
      return t;
    }
  }
  return 0;
}

// The longest usable length, as the table was built: no cap above it can
// change an entry, so no row holds one.
static int widest = longest_word;

// The last cap that row n holds.
static int lastcap(int n) { return n < widest ? n : widest; }

rangeentry rangeat(int n, int cap) {
  const int last = lastcap(n);
  return RANGETABLE[n].lens[cap < last ? cap : last];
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
  return rangeat(m, cap).max != 0;
}

// The entry of n letters under cap l, built from the rows below n: the
// shortest and the longest length of any split, in a handful of look-ups,
// where a search of the splits would try every combination of counts
// before it could report that an entry has none, a cost that grows
// steeply with the phrase length.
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
    endprocess(exit_fault);
  }
  std::fputs(":     ", display());
  widest = largestusable(longest_word);
  for (int n = 0; n < rows; n++) {
    const int width = lastcap(n) + 1;
    rangeentry *const lens =
        static_cast<rangeentry *>(std::malloc(static_cast<size_t>(width) * sizeof(rangeentry)));
    if (lens == nullptr) {
      std::fprintf(stderr, "\ncomputerangetable(): malloc() failed for RANGETABLE[%d].lens.\n", n);
      endprocess(exit_fault);
    }
    RANGETABLE[n].lens = lens;
    tablerows = n + 1;
    const int percent = STRINGLEN > 0 ? n * 100 / STRINGLEN : 100;
    std::fprintf(display(), "\b\b\b\b%3d%%", percent);
    tickdisplay();
    // Entries below MIN_WORD_LEN are never read; zeros keep them harmless.
    for (int l = 0; l < width; l++) {
      lens[l] = l < MIN_WORD_LEN ? rangeentry{0, 0} : rangeentryfor(n, l);
    }
  }
  std::fputs("\b\b\b\bDone.\n", display());
}

void resetplanner() {
  freetable();
  widest = longest_word;
  STARTLEN = 0;
}
