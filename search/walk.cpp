// The walk of the levels below the outermost one: each level hands on only
// the candidates that still fit the letters left, in search order, enters
// a branch only when the latest lead says it can be completed, and hands
// the sets of few letters to the kept states.
#include "search/deep.h"

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "settings/settings.h"

bool answerkeys(const char *w) {
  const pollanswer answer = WORKER != nullptr ? pollworker() : pollbelow(w);
  DEEP.pollcount = answer == POLL_ANSWERED ? 1 : POLLEVERY;
  if (answer == POLL_STOP) {
    DEEPSTOPPED = true;
  }
  return DEEPSTOPPED;
}

bool plainentries() {
  return INTERESTING == 0 && FLAG_INTERESTING == 0 && FLAG_MIN_WORDS == 0 && FLAG_MAX_WORDS == 0 && COL_WIDTH == 0 &&
         ECHO_STDERR == 0 && roomforlines();
}

void refreshoutputmode() { DEEP.fastout = plainentries() && GIVENCOUNT == 0; }

void placeword(int32_t id) { push(thisstack(), id, WORDARRAYINDEX); }

void emitanagram() { emit(WORDARRAYINDEX); }

template <int W>
static void below(const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n, int placed,
                  int32_t from, const wordbounds &b);

// ---- A worker's task: the walk between its two points --------------------

thread_local constinit uint8_t WALKEVENT = 0;

// The depth at which the words on the stack still follow the task's
// `from` point, and its `to` point; 0 once they have left it.  Only the
// levels on one of the two paths are walked with a look at the points.
static thread_local constinit int onfrom = 0;
static thread_local constinit int onto = 0;
// The depth of the level where the task was cut (walk_cut).
static thread_local constinit int cutdepth = 0;

// Letters left from which a level has enough work to give half of it
// away: below them the states are few letters, kept and walked again fast.
static constexpr int split_letters = 10;

void beginpart() {
  onfrom = taskfrom().len > 0 ? 1 : 0;
  onto = taskto().len > 0 ? 1 : 0;
  cutdepth = 0;
  WALKEVENT = 0;
}

// True when the level at `depth`, the one about to be entered, is on one
// of the task's two paths.
static bool onpath(int depth) { return WORKER != nullptr && (onfrom == depth || onto == depth); }

// The first of the words from..to at position `id` or later: the words of
// a list come in search order.
template <int W> static const entry<W> *firstat(const entry<W> *from, const entry<W> *to, int32_t id) {
  while (from < to) {
    const entry<W> *const mid = from + (to - from) / 2;
    if (mid->id < id) {
      from = mid + 1;
    } else {
      to = mid;
    }
  }
  return from;
}

template <int W>
static void descend(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                    int lo, int hi, bool sifted, const wordbounds &b);

// The open levels of a worker's walk, by depth: the words each walks and
// the end of those it has still to try (the word of the `to` point left
// out), for a split asked for to be made at the deepest level with enough
// work left, whichever level's word has just come back.
struct openlevel {
  const void *list;
  const void *stop;
  int n;
};
static thread_local constinit openlevel levels[split_depth + 1] = {};
// Where the level of a cut (walk_cut) stops now.
static thread_local constinit const void *cutstop = nullptr;

template <int W> static void openat(int depth, const entry<W> *list, const entry<W> *stop, int n) {
  if (WORKER != nullptr && depth <= split_depth) {
    levels[depth] = {list, stop, n};
  }
}

// Gives away half of what is left at the deepest open level from `depth`
// up that has enough of it, not above a cut already made: the words after
// the one on the stack.  The level split stops at the half it keeps, and
// every level above it returns.
template <int W> static bool splitdeepest(int depth) {
  const bool cut = (WALKEVENT & walk_cut) != 0;
  const int top = cut ? cutdepth : 1;
  for (int d = depth < split_depth ? depth : split_depth; d >= top; d--) {
    const openlevel &l = levels[d];
    const entry<W> *const to = static_cast<const entry<W> *>(cut && d == cutdepth ? cutstop : l.stop);
    const entry<W> *const from =
        firstat(static_cast<const entry<W> *>(l.list), to, stackposition(static_cast<int16_t>(d)) + 1);
    if ((l.n < split_letters && d > 1) || to - from < 2) {
      continue;
    }
    const entry<W> *const mid = from + (to - from) / 2;
    if (!offersplit(d, mid->id)) {
      return false;
    }
    WALKEVENT = walk_cut;
    cutdepth = d;
    cutstop = mid;
    return true;
  }
  return false;
}

// After a word of the level at `depth` (n letters left) came back with
// WALKEVENT set, `next`..`stop` the words still to try there: the end of
// the words to try from now on, or null when the level returns at once.
template <int W> static const entry<W> *eventafter(const entry<W> *next, const entry<W> *stop, int depth) {
  const uint8_t asked = WALKEVENT & (walk_yield | walk_splitasked);
  if ((WALKEVENT & walk_cut) != 0) {
    if (depth < cutdepth) {
      return nullptr;
    }
    // Never past the words this call walks: a word of a level on a path
    // is walked alone.
    const entry<W> *const cutend = static_cast<const entry<W> *>(cutstop);
    if (depth == cutdepth && cutend < stop) {
      stop = cutend;
      next = next < stop ? next : stop;
    }
  }
  if ((asked & walk_yield) != 0) {
    // All that is left here goes back; with nothing left, the level above
    // gives back its rest.
    if (next >= stop) {
      return stop;
    }
    if (depth > split_depth || !offersplit(depth, next->id)) {
      WALKEVENT &= static_cast<uint8_t>(~walk_yield);
      return stop;
    }
    WALKEVENT = walk_cut;
    cutdepth = depth;
    cutstop = next;
    return next;
  }
  if (asked != 0) {
    WALKEVENT &= static_cast<uint8_t>(~walk_splitasked);
    if (splitwanted() && splitdeepest<W>(depth) && cutdepth == depth) {
      const entry<W> *const cutend = static_cast<const entry<W> *>(cutstop);
      return cutend < stop ? cutend : stop;
    }
  }
  return stop;
}

// A level on one of the task's paths: its words from the `from` point on
// and before the `to` point, each alone, so that the levels below know
// whether they are on a path too.
template <int W>
static void walkbounded(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                        int lo, int hi, bool sifted, const wordbounds &b) {
  const int depth = WORDARRAYINDEX;
  const searchpath &from = taskfrom();
  const searchpath &to = taskto();
  const bool low = onfrom == depth;
  const bool high = onto == depth;
  const int32_t first = low ? from.at[depth - 1] : 0;
  const int32_t last = high ? to.at[depth - 1] : 0;
  // Read once: a split made here moves the `to` point.
  const bool lowgoeson = depth < from.len;
  const bool highgoeson = depth < to.len;
  // Past the `to` point: its word itself, when the point ends there.
  const entry<W> *limit = high ? firstat(list, stop, highgoeson ? last + 1 : last) : stop;
  // The word of the `to` point is not given away: its own part of the
  // task lies below it.
  const entry<W> *const open = high && highgoeson && limit > list && limit[-1].id == last ? limit - 1 : limit;
  openat<W>(depth, list, open, n);
  for (const entry<W> *p = low ? firstat(list, stop, first) : list; p < limit; p++) {
    // An unsifted list has the shorter words after these.
    if (!sifted && p->len < lo) {
      return;
    }
    onfrom = low && p->id == first && lowgoeson ? depth + 1 : 0;
    onto = high && p->id == last && highgoeson ? depth + 1 : 0;
    descend<W>(p, p + 1, end, left, n, lo, hi, sifted, b);
    if (DEEPSTOPPED) {
      return;
    }
    if (WALKEVENT != 0) {
      const entry<W> *const next = p + 1 < open ? p + 1 : open;
      const entry<W> *const rest = eventafter<W>(next, open, depth);
      if (rest == nullptr) {
        return;
      }
      if (rest != open) {
        limit = rest;
      }
    }
  }
}


// One level: tries each word of list..stop after the words on the stack,
// with `left` (n letters) still to be used up and the words of list..end
// for the levels below.  A sifted list holds only words that fit, and up
// to `stop` only words of lengths lo to hi; otherwise each is tested here.
template <int W>
static void descend(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                    int lo, int hi, bool sifted, const wordbounds &b) {
  const engine<W> &s = ENGINE<W>;
  const uint32_t leading = DEEP.leaders[n];
  const int depth = WORDARRAYINDEX;
  const wordstack stack = thisstack();
  for (const entry<W> *p = list; p < stop; p++) {
    if (!sifted) {
      if (p->len < lo) {
        break;
      }
      if (p->len > hi || !fits(left, p->v, s.guards)) {
        continue;
      }
    }
    // The range table's length test: no completion of n letters is led by
    // a word of this length.
    if (((leading >> p->len) & 1u) == 0) {
      continue;
    }
    if (pollstop(DEEP.texts[p->id])) {
      return;
    }
    push(stack, p->id, depth);
    const int rest = n - p->len;
    if (rest == 0) {
      emit(depth + 1);
    } else if (rest >= MIN_WORD_LEN && b.most > 1) {
      below<W>(p + NO_DUPES, end, minus(left, p->v), rest, p->len, p->id + NO_DUPES, afterword(b, p->interesting));
      if (DEEPSTOPPED) {
        WORDARRAYINDEX = static_cast<int16_t>(depth);
        return;
      }
      if (WALKEVENT != 0) {
        stop = eventafter<W>(p + 1, stop, depth);
        if (stop == nullptr) {
          WORDARRAYINDEX = static_cast<int16_t>(depth);
          return;
        }
      }
    }
    WORDARRAYINDEX = static_cast<int16_t>(depth);
  }
}

// One level over list..stop, or the task's part of it on one of a
// worker's paths.
template <int W>
static void walklevel(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                      int lo, int hi, bool sifted, const wordbounds &b) {
  if (onpath(WORDARRAYINDEX)) {
    walkbounded<W>(list, stop, end, left, n, lo, hi, sifted, b);
  } else {
    openat<W>(WORDARRAYINDEX, list, stop, n);
    descend<W>(list, stop, end, left, n, lo, hi, sifted, b);
  }
}

// The level after a word of length `placed` was placed, leaving `left` (n
// letters) to be used up within the bounds `b`: its words are those of
// tail..end that fit, from position `from` on.
template <int W>
static void below(const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n, int placed,
                  int32_t from, const wordbounds &b) {
  // Only lengths from e.max down to e.min occur in any completion.
  const rangeentry e = DEEP.after[n * AFTERWIDTH + placed];
  if (e.min == 0) {
    return;
  }
  // The next word is the longest of the rest, so within the words still
  // allowed it takes a share of the letters at least, and it leaves enough
  // letters for the words still required.
  // No word of a completion within the words allowed is so short that the
  // others cannot take the rest, which bounds the lists of the levels below.
  int lo = e.min;
  int hi = e.max;
  int shortest = e.min;
  if (b.most < n) {
    const int share = (n + b.most - 1) / b.most;
    lo = share > lo ? share : lo;
    const int32_t rest = n - DEEP.longest * (b.most - 1);
    shortest = rest > shortest ? rest : shortest;
  }
  if (b.least > 1) {
    const int32_t room = n - (b.least - 1) * DEEP.shortest;
    hi = room < hi ? room : hi;
  }
  if (lo > hi) {
    return;
  }
  engine<W> &s = ENGINE<W>;
  // A kept state walks every word of its level: not on a path of a
  // worker's task, where only part of them are its own.
  const bool keeping = n <= DEEP.keepletters && s.states != nullptr && !onpath(WORDARRAYINDEX);
  if (keeping) {
    const stateslot<W> *const slot = stateslotof(left);
    if (slot->key.w[0] != 0) {
      replayfrom(slot->index, from, b);
      return;
    }
  }
  if (latestlead<W>(left, n, b) < from || DEEPSTOPPED) {
    return;
  }
  if (keeping) {
    // Built from every word that can fit, not just those from `from` on,
    // so that a state is built once whatever position it is reached from.
    const int32_t index = keep<W>(left, n, s.all + DEEP.shortstart[n < LONGESTWORD ? n : LONGESTWORD], s.all + DEEP.total);
    if (index >= 0) {
      replayfrom(index, from, b);
      return;
    }
    if (DEEPSTOPPED) {
      return;
    }
  }
  // No word below this level is longer than this level's word.
  while (tail < end && tail->len > hi) {
    tail++;
  }
  if (static_cast<size_t>(end - tail) > s.arenaroom - s.arenaused) {
    walklevel<W>(tail, end, end, left, n, lo, hi, false, b);
    return;
  }
  entry<W> *const list = s.arena + s.arenaused;
  entry<W> *out = list;
  for (; tail < end && tail->len >= lo; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  // The shorter words only the levels below can use.
  const entry<W> *const stop = out;
  for (; tail < end && tail->len >= shortest; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  const size_t size = static_cast<size_t>(out - list);
  s.arenaused += size;
  walklevel<W>(list, stop, out, left, n, lo, hi, true, b);
  s.arenaused -= size;
}

void descendfrom(int32_t id, int16_t n) {
  if (WORDARRAYINDEX >= MAX_WORDS) {
    return;
  }
  wordbounds b{MAX_WORDS - WORDARRAYINDEX, MIN_WORDS - WORDARRAYINDEX, INTERESTING};
  for (int16_t k = 0; k < WORDARRAYINDEX; k++) {
    b.interesting -= INTERESTINGARRAY[k] != 0 ? 1 : 0;
  }
  withwidth([&]<int W>() {
    const engine<W> &s = ENGINE<W>;
    const entry<W> &c = s.all[id];
    below<W>(s.all + id + NO_DUPES, s.all + DEEP.total, minus(s.phrase, c.v), n, c.len, id + NO_DUPES, b);
  });
}

int32_t countfitting(int32_t id) {
  return withwidth([&]<int W>() {
    const engine<W> &s = ENGINE<W>;
    const counts<W> left = minus(s.phrase, s.all[id].v);
    int32_t count = 0;
    for (int32_t k = 0; k < DEEP.total; k++) {
      count += fits(left, s.all[k].v, s.guards) ? 1 : 0;
    }
    return count;
  });
}
