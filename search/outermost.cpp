#include "search/search.h"

#include <cstdio>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/deep.h"
#include "settings/settings.h"

static int16_t quit = 0; // Q was pressed; never cleared

// Answers one key read while the candidate w is tried, at the outermost
// level or below it.
static keyaction dispatchkey(int16_t key, placedwords placed, const char *w, bool outer, void (*hold)(bool)) {
  if (key >= 'a' && key <= 'z') {
    key = static_cast<int16_t>(key - 'a' + 'A');
  }
  switch (key) {
  case 'P':
    std::fputs("Paused; hit any key to continue...", stderr);
    // Whoever reads the output sees everything found before the pause.
    writewaiting();
    // Any key ends the pause, an extended one read whole; an interrupted
    // wait ends it too, and the next stop test sees why.  Whoever asked
    // may hold its own work meanwhile.
    if (hold != nullptr) {
      hold(true);
    }
    getkey();
    if (hold != nullptr) {
      hold(false);
    }
    std::fputs("Continuing...\n", stderr);
    return key_go_on;
  case 'Q':
    std::fputs("Quitting...\n", stderr);
    quit = 1;
    return key_return;
  case 'E':
    ECHO_STDERR = ECHO_STDERR == 0 ? 1 : 0;
    std::fprintf(stderr, "Echo to stderr: %s\n", ECHO_STDERR != 0 ? "ON" : "OFF");
    return key_go_on;
  case 'N':
    std::fputs("Skipping to next word...\n", stderr);
    return outer ? key_next_word : key_return;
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
    return key_go_on;
  case '?':
    allstatus(placed.words, placed.count, w);
    return key_go_on;
  default:
    showactivekeys();
    return key_go_on;
  }
}

keyaction pollkey(placedwords placed, const char *w, bool outer, void (*hold)(bool)) {
  flushifwaiting();
  progresstick();
  if (kbhit() == 0) {
    return key_none;
  }
  const int16_t key = getkey();
  // No key after all: the terminal went away or a signal broke in.
  if (key < 0) {
    return key_go_on;
  }
  return dispatchkey(key, placed, w, outer, hold);
}

// A key at the search's own thread, at the outermost level or below it.
static keyaction ownkey(searchthread &t, const char *w, bool outer) {
  const keyaction act = pollkey({t.words, t.depth}, w, outer);
  // E changes how the anagrams are written.
  if (act != key_none) {
    refreshoutputmode(t);
  }
  return act;
}

pollanswer pollbelow(searchthread &t, const char *w) {
  // Q and N make every level below the outermost return at once, and so
  // does an interrupt: nothing more is written below it either way.
  if (quit != 0 || INTERRUPTED != 0) {
    return poll_stop;
  }
  const keyaction act = ownkey(t, w, false);
  return act == key_none ? poll_nothing : act == key_return ? poll_stop : poll_answered;
}

namespace {
// The search's own thread: its entries go to the output, the words given
// with -u put back in, and it answers the keys itself.
class ownsearch final : public searchhooks {
public:
  bool entry(const anagram &a) override {
    if (TAKENOUTCOUNT != 0) {
      emitgiven(a);
    } else {
      writeanagram(entryof(a));
    }
    return true;
  }
  pollanswer poll(searchthread &t, const char *w) override { return pollbelow(t, w); }
};

// The second words of a leading word that a --shard piece cuts: from the
// piece's start, or up to its end.  Nothing is given away.
class shardpart final : public secondwords {
public:
  shardpart(int32_t from, int32_t to) : start(from), end(to) {}
  int32_t first() override { return start; }
  int32_t last() override { return end; }
  bool whole() override { return start == 0 && end == all_second; }
  void between(int32_t, int32_t) override {}

private:
  int32_t start;
  int32_t end;
};
} // namespace

searchhooks &ownhooks() {
  static ownsearch hooks;
  return hooks;
}

// The outermost level: walks the leading words from `from` up to `to` and
// shows the status line for each, as searchleading() says.
static void outermost(searchthread &t, shardcut from, shardcut to) {
  for (int32_t k = from.lead; k < to.lead || (k == to.lead && to.second > 0); k++) {
    const int16_t i = LEADINGWORDS[k].len;
    const int32_t j = LEADINGWORDS[k].index;
    const char *const w = WORDS[i] + static_cast<size_t>(j) * (static_cast<size_t>(i) + 1);
    if (quit != 0 || INTERRUPTED != 0) {
      return;
    }
    const int32_t first = k == from.lead ? from.second : 0;
    OUTERMOST_LEN = i;
    OUTERMOST_INDEX = j;
    progressat(k, 0, 0);
    if (first == 0) {
      status(w);
    }
    const keyaction act = ownkey(t, w, true);
    if (act == key_return) {
      return;
    }
    if (act == key_next_word) {
      continue;
    }
    // A word whose letters are not all there is never placed.
    const int32_t id = candidateposition(i, j);
    if (id < 0) {
      continue;
    }
    const int32_t last = k == to.lead ? to.second : all_second;
    if (first == 0 && last == all_second) {
      searchunder(t, id, i, progresspart(k));
    } else {
      shardpart part(first, last);
      searchunder(t, id, i, &part);
    }
  }
}

void searchleading(shardcut from, shardcut to) { outermost(ownthread(), from, to); }

bool searchownpart(int32_t k, taskpart &task, searchhooks &hooks) {
  searchthread &t = ownthread();
  t.hooks = &hooks;
  t.fastout = false;
  const leadingword l = LEADINGWORDS[k];
  const int32_t id = candidateposition(l.len, l.index);
  if (id >= 0) {
    searchtask(t, id, l.len, task);
  }
  t.hooks = &ownhooks();
  // A key (E) may have changed how entries are written.
  refreshoutputmode(t);
  return quit == 0 && INTERRUPTED == 0;
}

bool beginsearch(int32_t index, int16_t endlen, shardcut *from, shardcut *to) {
  findleadingwords(index, endlen);
  searchthread &t = preparedeep();
  // Only the words given with -u can have used up every letter: that one
  // anagram has no leading word, so the first piece of a shard run has it.
  if (LETTERSLEFT == 0) {
    if (SHARD_COUNT == 0 || SHARD_INDEX == 1) {
      emitanagram(t);
    }
    return false;
  }
  // The leading words of the run, or of its piece under --shard.
  *from = {0, 0};
  *to = {LEADINGCOUNT, 0};
  if (SHARD_COUNT != 0) {
    shardpiece(SHARD_INDEX, SHARD_COUNT, from, to);
  }
  return true;
}

// A base for everything else the search calls, and room for one level per
// letter.  A level takes up to some 1.2 KB in the sanitizer builds, where
// its frames are largest (32,767 one-letter words need between 1,024 and
// 1,280 bytes a letter there), and less in a release build.
static constexpr size_t stack_base = size_t{1} << 20;
static constexpr size_t stack_per_letter = 2048;

size_t searchstackbytes() {
  return stack_base + static_cast<size_t>(STRINGLEN > 0 ? STRINGLEN : 0) * stack_per_letter;
}

void resetsearch() {
  quit = 0;
  OUTERMOST_LEN = 0;
  OUTERMOST_INDEX = 0;
}
