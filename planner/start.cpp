#include "planner/planner.h"

#include <cstdio>
#include <cstring>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

int STARTLEN = 0;

// Looks the begin word up among the candidates, shortest length first.
// Only an identical word matches: a prefix or an extension of it does not.
static bool findbeginword(const char *s, int *startlen, int32_t *index) {
  for (int len = MIN_WORD_LEN < 1 ? 1 : MIN_WORD_LEN; len <= MAX_WORD_LEN && len <= longest_word; len++) {
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      if (std::strcmp(s, WORDS[len] + static_cast<size_t>(j) * static_cast<size_t>(len + 1)) == 0) {
        *startlen = len;
        *index = j;
        return true;
      }
    }
  }
  return false;
}

void computebegin(const char *s, int *startlen, int32_t *index, int16_t *endlen) {
  if (s != nullptr && s[0] != '\0') {
    *endlen = MIN_WORD_LEN;
    if (findbeginword(s, startlen, index)) {
      std::fprintf(display(), "Beginning with word '%s'.\n", s);
      return;
    }
    std::fprintf(stderr, "(Word '%s' not found; beginning with optimum word.)\n", s);
  }
  *index = 0;
  // The words given with -u can use up the whole phrase; they are the one
  // anagram then, and the search places nothing.
  if (LETTERSLEFT == 0) {
    *startlen = 0;
    *endlen = 0;
    return;
  }
  // The cap MAX_WORD_LEN covers every split of the whole phrase, so the
  // first length decides; the shorter caps are only asked when it has none.
  for (int len = MAX_WORD_LEN; len >= MIN_WORD_LEN; len--) {
    if (len > LETTERSLEFT) {
      continue;
    }
    const rangeentry e = rangeat(LETTERSLEFT, len);
    *startlen = e.max;
    *endlen = e.min;
    if (e.max != 0 && e.min != 0) {
      return;
    }
  }
  std::fputs("Sorry, too few candidate words found to generate any anagrams.\n", stderr);
  endprocess(exit_fault);
}
