// The words every anagram must use: taken out of the phrase before the
// loading, found in their word files by it, and put into the search order
// after it.
#include "dictionary/dictionary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/settings.h"

givenword *TAKENOUT = nullptr;
int16_t TAKENOUTCOUNT = 0;

int16_t takeoutgiven(const char *word) {
  if (testremoveword(word, 0) == 0) {
    return 0;
  }
  givenword *const grown =
      static_cast<givenword *>(std::realloc(TAKENOUT, (static_cast<size_t>(TAKENOUTCOUNT) + 1) * sizeof(givenword)));
  if (grown == nullptr) {
    std::fputs("\nrealloc() failed for GIVEN.\n", stderr);
    endprocess(exit_fault);
  }
  TAKENOUT = grown;
  TAKENOUT[TAKENOUTCOUNT] = givenword{word, static_cast<int16_t>(std::strlen(word)), -1, 0, 0};
  TAKENOUTCOUNT++;
  return 1;
}

bool givenwordread(const char *word, int16_t len, int16_t marked, int32_t before) {
  int16_t seen = 0;
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    seen = static_cast<int16_t>(seen + (TAKENOUT[k].place >= 0 ? 1 : 0));
  }
  bool given = false;
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    givenword &g = TAKENOUT[k];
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
  for (int16_t k = 1; k < TAKENOUTCOUNT; k++) {
    const givenword g = TAKENOUT[k];
    int16_t m = k;
    for (; m > 0 && earlier(g, TAKENOUT[m - 1]); m--) {
      TAKENOUT[m] = TAKENOUT[m - 1];
    }
    TAKENOUT[m] = g;
  }
  const bool flags = INTERESTING != 0 || FLAG_INTERESTING != 0;
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    WORDARRAY[k] = TAKENOUT[k].word;
    INTERESTINGARRAY[k] = flags ? TAKENOUT[k].marked : 0;
  }
}
