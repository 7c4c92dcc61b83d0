#include "search/search.h"

#include <cstdio>
#include <thread>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/deep.h"
#include "settings/settings.h"

static int16_t quit = 0; // Q was pressed; never cleared

// Answers one key read while the candidate w is tried, at the outermost
// level or below it.
static keyaction dispatchkey(int16_t key, const char *w, bool outer) {
  if (key >= 'a' && key <= 'z') {
    key = static_cast<int16_t>(key - 'a' + 'A');
  }
  switch (key) {
  case 'P':
    std::fputs("Paused; hit any key to continue...", stderr);
    // Whoever reads the output sees everything found before the pause.
    writewaiting();
    // Any key ends the pause, an extended one read whole; an interrupted
    // wait ends it too, and the next stop test sees why.  Worker threads
    // wait with the writer.
    holdworkers(true);
    getkey();
    holdworkers(false);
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
    return outer ? KEY_NEXTWORD : KEY_RETURN;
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

keyaction pollkey(const char *w, bool outer) {
  flushifwaiting();
  progresstick();
  if (kbhit() == 0) {
    return KEY_NONE;
  }
  const int16_t key = getkey();
  // No key after all: the terminal went away or a signal broke in.
  if (key < 0) {
    return KEY_GOON;
  }
  const keyaction act = dispatchkey(key, w, outer);
  // E changes how the anagrams are written.
  refreshoutputmode();
  return act;
}

pollanswer pollbelow(const char *w) {
  // Q and N make every level below the outermost return at once, and so
  // does an interrupt: nothing more is written below it either way.
  if (quit != 0 || INTERRUPTED != 0) {
    return POLL_STOP;
  }
  const keyaction act = pollkey(w, false);
  return act == KEY_NONE ? POLL_NOTHING : act == KEY_RETURN ? POLL_STOP : POLL_ANSWERED;
}

// The outermost level: walks the leading words first..last-1 and shows
// the status line for each.
static void outermost(int32_t first, int32_t last) {
  const int16_t letters = LETTERSLEFT;
  for (int32_t k = first; k < last; k++) {
    const int16_t i = LEADINGWORDS[k].len;
    const int32_t j = LEADINGWORDS[k].index;
    const char *const w = WORDS[i] + static_cast<size_t>(j) * (static_cast<size_t>(i) + 1);
    if (quit != 0 || INTERRUPTED != 0) {
      return;
    }
    OUTERMOST_LEN = i;
    OUTERMOST_INDEX = j;
    progressat(k, 0, 0);
    status(w);
    const keyaction act = pollkey(w, true);
    if (act == KEY_RETURN) {
      return;
    }
    if (act == KEY_NEXTWORD) {
      continue;
    }
    // A word whose letters are not all there is never placed.
    const int32_t id = candidateposition(i, j);
    if (id < 0) {
      continue;
    }
    const int16_t depth = WORDARRAYINDEX;
    placeword(id);
    const int16_t rest = static_cast<int16_t>(letters - i);
    if (rest >= MIN_WORD_LEN) {
      descendfrom(id, rest);
      // A stop below ends here: Q and interrupts at the next stop test,
      // N by going on with the next outermost word.
      DEEPSTOPPED = false;
    } else if (rest == 0) {
      emitanagram();
    }
    WORDARRAYINDEX = depth;
  }
}

void anagrams(int32_t index, int16_t endlen) {
  findleadingwords(index, endlen);
  preparedeep();
  // Only the words given with -u can have used up every letter: that one
  // anagram has no leading word, so the first piece of a shard run has it.
  if (LETTERSLEFT == 0) {
    if (SHARD_COUNT == 0 || SHARD_INDEX == 1) {
      emitanagram();
    }
    finishdeep();
    return;
  }
  // The leading words of the run, or of its piece under --shard.
  int32_t first = 0;
  int32_t last = LEADINGCOUNT;
  if (SHARD_COUNT != 0) {
    shardpiece(SHARD_INDEX, SHARD_COUNT, &first, &last);
  }
  startprogress(first, last);
  int32_t threads = THREADS;
  if (threads == 0) {
    // -j alone or -j0: one worker per online core.
    const unsigned cores = std::thread::hardware_concurrency();
    threads = static_cast<int32_t>(cores > 0 ? cores : 1);
  }
  // A worker writes plain entries into its chunks; the entries with the
  // given words placed back are written by this thread alone.
  if (GIVENCOUNT != 0) {
    threads = 1;
  }
  if (threads <= 1 || !writeinorder(threads, first, last)) {
    outermost(first, last);
  }
  endprogress();
  finishdeep();
}

void resetsearch() {
  quit = 0;
  DEEPSTOPPED = false;
  OUTERMOST_LEN = 0;
  OUTERMOST_INDEX = 0;
}
