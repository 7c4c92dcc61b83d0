// The words every anagram must use: taken out of the phrase before the
// loading, found in their word files by it, and put into the search order
// after it.
#include "dictionary/dictionary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/settings.h"

givenword *GIVEN = nullptr;
int16_t GIVENCOUNT = 0;

int16_t takeoutgiven(const char *word) {
  if (testremoveword(word, 0) == 0) {
    return 0;
  }
  givenword *const grown =
      static_cast<givenword *>(std::realloc(GIVEN, (static_cast<size_t>(GIVENCOUNT) + 1) * sizeof(givenword)));
  if (grown == nullptr) {
    std::fputs("\nrealloc() failed for GIVEN.\n", stderr);
    endprocess(EXIT_FAULT);
  }
  GIVEN = grown;
  GIVEN[GIVENCOUNT] = givenword{word, static_cast<int16_t>(std::strlen(word)), -1, 0, 0};
  GIVENCOUNT++;
  return 1;
}

bool givenwordread(const char *word, int16_t len, int16_t marked, int32_t before) {
  int16_t seen = 0;
  for (int16_t k = 0; k < GIVENCOUNT; k++) {
    seen = static_cast<int16_t>(seen + (GIVEN[k].place >= 0 ? 1 : 0));
  }
  bool given = false;
  for (int16_t k = 0; k < GIVENCOUNT; k++) {
    givenword &g = GIVEN[k];
    if (g.len == len && std::memcmp(g.word, word, static_cast<size_t>(len)) == 0) {
      given = true;
      // A word stored twice stands where its first copy does.
      if (g.place < 0) {
        g.place = before;
        g.seen = seen;
        g.marked = marked != 0 ? 1 : 0;
      }
    }
  }
  return given && NO_DUPES != 0;
}

// True when `a` comes before `b` in the search order.  Two words of one
// length with no candidate between them have the same place, and come in
// the order the loading found them, which is that of their file.
static bool earlier(const givenword &a, const givenword &b) {
  return a.len > b.len || (a.len == b.len && (a.place < b.place || (a.place == b.place && a.seen < b.seen)));
}

void arrangegiven() {
  // Insertion sort: a handful of words, and equal ones keep their order.
  for (int16_t k = 1; k < GIVENCOUNT; k++) {
    const givenword g = GIVEN[k];
    int16_t m = k;
    for (; m > 0 && earlier(g, GIVEN[m - 1]); m--) {
      GIVEN[m] = GIVEN[m - 1];
    }
    GIVEN[m] = g;
  }
  const bool flags = INTERESTING != 0 || FLAG_INTERESTING != 0;
  for (int16_t k = 0; k < GIVENCOUNT; k++) {
    WORDARRAY[k] = GIVEN[k].word;
    INTERESTINGARRAY[k] = flags ? GIVEN[k].marked : 0;
  }
}
