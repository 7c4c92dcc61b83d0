#include "search/search.h"

#include <cstdio>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"

// Search state that lives across the levels of the recursion.
static int16_t level = 0;       // depth of the call now running, 1 = outermost
static int16_t quit = 0;        // Q was pressed; never cleared
static int16_t skipword = 0;    // N was pressed; cleared at the next outermost candidate
static int16_t interesting = 0; // interesting flag of the candidate now tried

// What the key handling asks the current level to do next.
enum keyaction { KEY_GOON, KEY_RETURN, KEY_NEXTWORD };

// True when every letter of w still has a count above 0.  Read-only, so a
// candidate that fails it costs nothing else.
static bool quicktest(const char *w) {
  for (; *w != '\0'; w++) {
    if (HISTOGRAM[static_cast<unsigned char>(*w)] == 0) {
      return false;
    }
  }
  return true;
}

// Takes the letters of w out of HISTOGRAM.  The quick test has already
// seen each letter once, so only a letter needed more often than it is
// left can fail here; the 26 counts saved first are put back then.
static bool takeout(const char *w) {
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

static void pushword(const char *w, int16_t len) {
  LETTERSLEFT = static_cast<int16_t>(LETTERSLEFT - len);
  INTERESTINGARRAY[WORDARRAYINDEX] = interesting;
  WORDARRAY[WORDARRAYINDEX] = w;
  WORDARRAYINDEX++;
}

// Answers one key read while the candidate w is tried.
static keyaction dispatchkey(int16_t key, const char *w) {
  if (key >= 'a' && key <= 'z') {
    key = static_cast<int16_t>(key - 'a' + 'A');
  }
  switch (key) {
  case 'P':
    std::fputs("Paused; hit any key to continue...", stderr);
    // Any key ends the pause, an extended one read whole; an interrupted
    // wait ends it too, and the next stop test sees why.
    getkey();
    std::fputs("Continuing...\n", stderr);
    return KEY_GOON;
  case 'Q':
    std::fputs("Quitting...\n", stderr);
    quit = 1;
    return KEY_RETURN;
  case 'E':
    ECHO_STDERR = ECHO_STDERR == 0 ? 1 : 0;
    std::fprintf(stderr, "Echo to stderr: %s\n", ECHO_STDERR != 0 ? "ON" : "OFF");
    return KEY_GOON;
  case 'N':
    std::fputs("Skipping to next word...\n", stderr);
    skipword = 1;
    return level > 1 ? KEY_RETURN : KEY_NEXTWORD;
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
    return KEY_GOON;
  case '?':
    allstatus(w);
    return KEY_GOON;
  default:
    showactivekeys();
    return KEY_GOON;
  }
}

void anagrams(int32_t index, int16_t endlen) {
  level++;
  const int16_t startlen = static_cast<int16_t>(STARTLEN);
  // No word is shorter than one letter, whatever end length is asked for.
  const int16_t last = endlen < 1 ? 1 : endlen;
  for (int16_t i = startlen; i >= last; i--) {
    // Lengths that cannot lead to a complete set, and sets that already
    // hold as many words as allowed, are not tried at all.
    if (RANGETABLE[LETTERSLEFT].lens[i].max == 0 || WORDARRAYINDEX >= MAX_WORDS) {
      continue;
    }
    const char *const words = WORDS[i];
    const int32_t count = COUNTS[i];
    const size_t slot = static_cast<size_t>(i) + 1;
    for (int32_t j = i == startlen ? index : 0; j < count; j++) {
      const char *const w = words + static_cast<size_t>(j) * slot;
      if (!quicktest(w)) {
        continue;
      }
      if (quit != 0 || INTERRUPTED != 0 || (skipword != 0 && level > 1)) {
        level--;
        return;
      }
      skipword = 0;
      interesting = candidateinteresting(i, j);
      if (level == 1) {
        OUTERMOST_LEN = i;
        OUTERMOST_INDEX = j;
        status(w);
      }
      if (kbhit() != 0) {
        const int16_t key = getkey();
        // No key after all: the terminal went away or a signal broke in.
        const keyaction act = key < 0 ? KEY_GOON : dispatchkey(key, w);
        if (act == KEY_RETURN) {
          level--;
          return;
        }
        if (act == KEY_NEXTWORD) {
          continue;
        }
      }
      if (!takeout(w)) {
        continue;
      }
      pushword(w, i);
      if (LETTERSLEFT >= MIN_WORD_LEN) {
        const int16_t cap = LETTERSLEFT < i ? LETTERSLEFT : i;
        const rangeentry e = RANGETABLE[LETTERSLEFT].lens[cap];
        // A min of 0 means the rest cannot be made of words no longer than
        // w; otherwise the next level starts at the longest length that can
        // follow, at w itself (or the one after it) when that is w's length,
        // which keeps every set in one order.
        if (e.min != 0) {
          STARTLEN = e.max;
          anagrams(STARTLEN == i ? j + NO_DUPES : 0, e.min);
        }
      } else if (LETTERSLEFT == 0) {
        printlist();
      }
      putbackword(w);
    }
  }
  level--;
}

void resetsearch() {
  level = 0;
  quit = 0;
  skipword = 0;
  interesting = 0;
  OUTERMOST_LEN = 0;
  OUTERMOST_INDEX = 0;
}
