// Kept states: the sets of few letters left that the search reaches again
// and again, each stored once with every word that can lead a completion
// of it and where its follow-ups begin, and walked again without any test.
#include "search/deep.h"

#include <cstdlib>
#include <cstring>

#include "dictionary/dictionary.h"
#include "settings/settings.h"

// A word that can start a completion of a kept state's letters, with the
// choices that can follow it.
struct choice {
  int32_t id;     // its position in the search order
  uint32_t first; // the choices after it: choices[first] up to choices[last]
  uint32_t last;  // first == last: the word uses the letters up
};

// A kept state: all its choices, in search order.
struct keptstate {
  uint32_t first; // index of its first choice in `choices`
  uint32_t count;
};

// Each search thread keeps states of its own.
static thread_local constinit choice *choices = nullptr; // the choices of every kept state
static thread_local constinit size_t choicesroom = 0;
static thread_local constinit size_t choicesused = 0;
static thread_local constinit choice *scratch = nullptr; // choices of the states being built
static thread_local constinit size_t scratchroom = 0;
static thread_local constinit size_t scratchused = 0;
static thread_local constinit keptstate *kept = nullptr; // the kept states
static thread_local constinit int32_t keptcount = 0;

// Word counts of the completions that start with any of the choices from
// one choice to the last of its state, for a limited run: a replay leaves
// out a choice, and stops before the rest, when they cannot meet the
// bounds.  A kept state has at most 255 letters, so each count fits a byte.
struct choicecounts {
  uint8_t fewest;      // the fewest words of any of them
  uint8_t most;        // the most words
  uint8_t interesting; // the most interesting words
  uint8_t spare;
};

static thread_local constinit choicecounts *tallies = nullptr; // [k]: the counts from choices[k] on; null in a run without limits

// Choices the store may hold: DEEPCHOICES, or in a limited run as many as
// take the same memory with their counts.
static thread_local constinit size_t choicelimit = 0;

// malloc() of at least one byte, so that an empty store is no failure.
template <typename T> static T *room(size_t n) { return static_cast<T *>(std::malloc((n == 0 ? 1 : n) * sizeof(T))); }

bool preparekept(size_t slots, size_t lists) {
  releasekept();
  choicelimit = DEEP.limited ? DEEPCHOICES / (sizeof(choice) + sizeof(choicecounts)) * sizeof(choice) : DEEPCHOICES;
  choicesroom = slots < choicelimit ? slots : choicelimit;
  choices = room<choice>(choicesroom);
  tallies = DEEP.limited ? room<choicecounts>(choicesroom) : nullptr;
  scratchroom = lists;
  scratch = room<choice>(scratchroom);
  kept = room<keptstate>(slots);
  return choices != nullptr && scratch != nullptr && kept != nullptr && (tallies != nullptr || !DEEP.limited);
}

void releasekept() {
  std::free(choices);
  std::free(scratch);
  std::free(kept);
  std::free(tallies);
  choices = nullptr;
  scratch = nullptr;
  kept = nullptr;
  tallies = nullptr;
  choicesroom = 0;
  choicesused = 0;
  scratchroom = 0;
  scratchused = 0;
  keptcount = 0;
}

// The first of the n choices at c that comes at position `from` or later.
static const choice *firstfrom(const choice *c, size_t n, int32_t from) {
  while (n > 0) {
    const size_t half = n / 2;
    if (c[half].id < from) {
      c += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return c;
}

// Walks the choices c..end after the `depth` words on the stack; in a
// LIMITED run only those with completions that meet `b`.  The depth and
// the stack come as arguments: a replay is short, and reading them afresh
// at every level would cost more than the walk itself.
template <bool LIMITED>
static void replay(const choice *c, const choice *const end, const wordbounds &b, int depth, wordstack stack) {
  for (; c < end; c++) {
    int interesting = 0;
    if constexpr (LIMITED) {
      const choicecounts &from = tallies[c - choices];
      if (from.fewest > b.most || from.most < b.least || from.interesting < b.interesting) {
        return;
      }
      interesting = DEEP.flags[c->id] != 0 ? 1 : 0;
      if (c->first == c->last) {
        if (b.least > 1 || interesting < b.interesting) {
          continue;
        }
      } else {
        const choicecounts &next = tallies[c->first];
        if (b.most < 2 || next.fewest + 1 > b.most || next.most + 1 < b.least ||
            next.interesting + interesting < b.interesting) {
          continue;
        }
      }
    }
    if (pollstop(DEEP.texts[c->id])) {
      return;
    }
    push(stack, c->id, depth);
    if (c->first == c->last) {
      emit(depth + 1);
    } else if (depth + 1 < MAX_WORDS) {
      if constexpr (LIMITED) {
        replay<true>(choices + c->first, choices + c->last, afterword(b, interesting), depth + 1, stack);
      } else {
        replay<false>(choices + c->first, choices + c->last, b, depth + 1, stack);
      }
      if (DEEPSTOPPED) {
        WORDARRAYINDEX = static_cast<int16_t>(depth);
        return;
      }
    }
    WORDARRAYINDEX = static_cast<int16_t>(depth);
  }
}

void replayfrom(int32_t index, int32_t from, const wordbounds &b) {
  const keptstate st = kept[index];
  const choice *const c = choices + st.first;
  const choice *const start = firstfrom(c, st.count, from);
  if (DEEP.limited) {
    replay<true>(start, c + st.count, b, WORDARRAYINDEX, thisstack());
  } else {
    replay<false>(start, c + st.count, b, WORDARRAYINDEX, thisstack());
  }
}

// The counts of the `count` choices of the state just stored from
// choices[first] on, worked out from its last choice back; the states
// that follow them are stored already.
static void tallystate(size_t first, size_t count) {
  for (size_t k = count; k-- > 0;) {
    const choice &c = choices[first + k];
    const int interesting = DEEP.flags[c.id] != 0 ? 1 : 0;
    choicecounts own{1, 1, static_cast<uint8_t>(interesting), 0};
    if (c.first != c.last) {
      const choicecounts &next = tallies[c.first];
      own = {static_cast<uint8_t>(next.fewest + 1), static_cast<uint8_t>(next.most + 1),
             static_cast<uint8_t>(next.interesting + interesting), 0};
    }
    if (k + 1 < count) {
      const choicecounts &later = tallies[first + k + 1];
      own.fewest = later.fewest < own.fewest ? later.fewest : own.fewest;
      own.most = later.most > own.most ? later.most : own.most;
      own.interesting = later.interesting > own.interesting ? later.interesting : own.interesting;
    }
    tallies[first + k] = own;
  }
}

// Makes room for `count` more choices, growing the store up to its limit.
static bool roomforchoices(size_t count) {
  if (count <= choicesroom - choicesused) {
    return true;
  }
  size_t room = choicesroom;
  while (room < choicelimit && count > room - choicesused) {
    room *= 2;
  }
  room = room < choicelimit ? room : choicelimit;
  if (room < choicesused || count > room - choicesused) {
    return false;
  }
  if (tallies != nullptr) {
    choicecounts *const more = static_cast<choicecounts *>(std::realloc(tallies, room * sizeof(choicecounts)));
    if (more == nullptr) {
      return false;
    }
    tallies = more;
  }
  choice *const grown = static_cast<choice *>(std::realloc(choices, room * sizeof(choice)));
  if (grown == nullptr) {
    return false;
  }
  choices = grown;
  choicesroom = room;
  return true;
}

template <int W> int32_t keep(const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end) {
  engine<W> &s = ENGINE<W>;
  // A table at most half full keeps the probes short.
  if (static_cast<size_t>(keptcount) * 2 >= s.statemask) {
    return -1;
  }
  if (static_cast<size_t>(end - tail) > s.arenaroom - s.arenaused) {
    return -1;
  }
  entry<W> *const list = s.arena + s.arenaused;
  entry<W> *out = list;
  for (; tail < end; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  const size_t size = static_cast<size_t>(out - list);
  if (size > scratchroom - scratchused) {
    return -1;
  }
  s.arenaused += size;
  choice *const mine = scratch + scratchused;
  size_t count = 0;
  const uint32_t leading = DEEP.leaders[n];
  bool full = false;
  for (const entry<W> *p = list; p < out && !full; p++) {
    if (((leading >> p->len) & 1u) == 0) {
      continue;
    }
    const int rest = n - p->len;
    if (rest == 0) {
      mine[count++] = {p->id, 0, 0};
      continue;
    }
    if (rest < MIN_WORD_LEN || DEEP.after[rest * AFTERWIDTH + p->len].min == 0) {
      continue;
    }
    const counts<W> next = minus(left, p->v);
    const int32_t nextfrom = p->id + NO_DUPES;
    if (latestlead<W>(next, rest, UNBOUNDED) < nextfrom) {
      continue;
    }
    if (DEEPSTOPPED) {
      full = true;
      break;
    }
    const stateslot<W> *const nextslot = stateslotof(next);
    int32_t index = nextslot->key.w[0] != 0 ? nextslot->index : -1;
    if (index < 0) {
      // Every word that fits what is left fits these letters too.
      scratchused += count;
      index = keep<W>(next, rest, list, out);
      scratchused -= count;
      full = index < 0;
    }
    if (full) {
      break;
    }
    // Read only now: the nested keep() may have moved the store.
    const keptstate st = kept[index];
    const choice *const follow = firstfrom(choices + st.first, st.count, nextfrom);
    // The latest lead allows a word twice, so under -d a state can still
    // have nothing to follow this word.
    if (follow != choices + st.first + st.count) {
      mine[count++] = {p->id, static_cast<uint32_t>(follow - choices), st.first + st.count};
    }
  }
  s.arenaused -= size;
  if (full || !roomforchoices(count)) {
    return -1;
  }
  // The states kept below may have taken the empty slot found before this
  // state's building began; none of them is this state, which has more
  // letters than any of them, so its place is the next empty one.
  stateslot<W> *const slot = stateslotof(left);
  const int32_t index = keptcount++;
  slot->key = left;
  slot->index = index;
  std::memcpy(choices + choicesused, mine, count * sizeof(choice));
  kept[index] = {static_cast<uint32_t>(choicesused), static_cast<uint32_t>(count)};
  if (tallies != nullptr) {
    tallystate(choicesused, count);
  }
  choicesused += count;
  return index;
}

// One instance for each packed width.
template int32_t keep<1>(const counts<1> &, int, const entry<1> *, const entry<1> *);
template int32_t keep<2>(const counts<2> &, int, const entry<2> *, const entry<2> *);
template int32_t keep<4>(const counts<4> &, int, const entry<4> *, const entry<4> *);
template int32_t keep<7>(const counts<7> &, int, const entry<7> *, const entry<7> *);
