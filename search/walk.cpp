// The walk of the levels below the outermost one: each level hands on only
// the candidates that still fit the letters left, in search order, enters
// a branch only when the latest lead says it can be completed, and hands
// the sets of few letters to the kept states.
#include "search/deep.h"

#include <bit>
#include <cstring>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "settings/settings.h"

bool answerkeys(searchthread &t, const char *w) {
  const pollanswer answer = t.hooks->poll(t, w);
  t.pollcount = answer == poll_answered ? 1 : poll_every;
  if (answer == poll_stop) {
    t.stopped = true;
  }
  // A part asked for some of its work, or to give it all back, is cut at
  // the next word that comes back.
  if (t.task != nullptr && (t.walk.event & (walk_splitasked | walk_yield)) == 0) {
    if (t.task->splitwanted()) {
      t.walk.event |= walk_splitasked;
    } else if (t.task->yieldwanted()) {
      t.walk.event |= walk_yield;
    }
  }
  return t.stopped;
}

void refreshoutputmode(searchthread &t) { t.fastout = plainentries() && TAKENOUTCOUNT == 0; }

void placeword(searchthread &t, int32_t id) { push(t, *t.tables, stackof(t), id, t.depth); }

void emitanagram(searchthread &t) { emit(t, t.depth); }

template <int W, bool PART>
static void below(searchthread &t, const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n,
                  int placed, int32_t from, const wordbounds &b);

template <int W>
static const entry<W> *eventafter(searchthread &t, const entry<W> *next, const entry<W> *stop, int depth);

// For each letter left at a level: the last position in its list of a
// word that holds it, in rising order.  Every word of a completion below
// the level comes from its list, so once the words tried are past the last
// holder of a letter, a word that leaves that letter leads to nothing:
// a cheap test before the latest lead, which pays on the phrases of many
// distinct letters, where most sets of letters left have completions but
// not from where they may start.
struct deadlines {
  int32_t count;
  int32_t at[26];     // the last position, or -1 when no word of the list holds it
  int8_t letter[26];
};

// Words tested in a window, the share of them passed over that pays for
// the deadlines (one in 8), and the levels without them after a window
// that did not pay.
static constexpr int32_t deadline_window = 1 << 16;
static constexpr int32_t deadline_share = 8;
static constexpr int32_t deadline_rest = 1 << 14;

// Counts a window of deadline tests: after one that passed over too few
// words, the deadlines rest for a while.
static void countdeadlines(deadlinecount &c, int32_t tested, int32_t skipped) {
  c.tested += tested;
  c.skipped += skipped;
  if (c.tested >= deadline_window) {
    c.off = c.skipped * deadline_share < c.tested ? deadline_rest : 0;
    c.tested = 0;
    c.skipped = 0;
  }
}

// The deadlines of the letters `left` over the words list..end.
template <int W>
static void finddeadlines(const searchtables &d, const widthtables<W> &s, const entry<W> *list, const entry<W> *end,
                          const counts<W> &left, deadlines &dl) {
  uint32_t letters = lettersleft(s, left);
  // From the end of the list back, each letter the first time a word holds
  // it, until every letter has been seen.
  dl.count = std::popcount(letters);
  int32_t slot = dl.count;
  for (const entry<W> *p = end; p > list && letters != 0;) {
    p--;
    for (uint32_t m = d.wordletters[p->id] & letters; m != 0; m &= m - 1) {
      slot--;
      dl.at[slot] = p->id;
      dl.letter[slot] = static_cast<int8_t>(std::countr_zero(m));
    }
    letters &= ~d.wordletters[p->id];
  }
  for (; letters != 0; letters &= letters - 1) {
    slot--;
    dl.at[slot] = -1;
    dl.letter[slot] = static_cast<int8_t>(std::countr_zero(letters));
  }
}

// One level: tries each word of list..stop after the words on the stack,
// with `left` (n letters) still to be used up and the words of list..end
// for the levels below.  A sifted list holds only words that fit, and up
// to `stop` only words of lengths lo to hi; otherwise each is tested here.
// `dl`: the deadlines of the letters over list..end, or null.
template <int W>
static void descend(searchthread &t, const entry<W> *list, const entry<W> *stop, const entry<W> *end,
                    const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b,
                    const deadlines *dl, const leadholders<W> *held) {
  const searchtables &d = *t.tables;
  const widthtables<W> &s = d.width<W>();
  // The guard bits of the letters whose last holder is behind.
  counts<W> dead{};
  int32_t nextdead = 0;
  int32_t tested = 0;
  int32_t skipped = 0;
  const uint32_t leading = d.leaders[n];
  const int depth = t.depth;
  const wordstack stack = stackof(t);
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
    const int rest = n - p->len;
    if (dl != nullptr && rest != 0) {
      while (nextdead < dl->count && dl->at[nextdead] < p->id + NO_DUPES) {
        const counts<W> &g = s.guardof[dl->letter[nextdead++]];
        for (int k = 0; k < W; k++) {
          dead.w[k] |= g.w[k];
        }
      }
      const counts<W> r = minus(left, p->v);
      uint64_t behind = 0;
      for (int k = 0; k < W; k++) {
        behind |= ((r.w[k] ^ s.guards.w[k]) + s.fill.w[k]) & dead.w[k];
      }
      tested++;
      if (behind != 0) {
        skipped++;
        continue;
      }
    }
    if (held != nullptr && rest != 0 && !mayleadwith(*held, *p, s.guards)) {
      t.held.skipped++;
      continue;
    }
    if (pollstop(t, d.texts[p->id])) {
      countdeadlines(t.dead, tested, skipped);
      return;
    }
    push(t, d, stack, p->id, depth);
    if (rest == 0) {
      emit(t, depth + 1);
    } else if (rest >= MIN_WORD_LEN && b.most > 1) {
      below<W, false>(t, p + NO_DUPES, end, minus(left, p->v), rest, p->len, p->id + NO_DUPES,
                      afterword(b, p->interesting));
      if (t.stopped) {
        t.depth = static_cast<int16_t>(depth);
        countdeadlines(t.dead, tested, skipped);
        return;
      }
      if (t.walk.event != 0) {
        stop = eventafter<W>(t, p + 1, stop, depth);
        if (stop == nullptr) {
          t.depth = static_cast<int16_t>(depth);
          return;
        }
      }
    }
    t.depth = static_cast<int16_t>(depth);
  }
  if (dl != nullptr) {
    countdeadlines(t.dead, tested, skipped);
  }
}

// Holders found in a window, and the levels without them after a window
// in which they passed over fewer words than they cost.
static constexpr int32_t held_window = 1 << 10;
static constexpr int32_t held_rest = 1 << 14;

// Counts the holders a level found, and ends a window when it is full.
static void countholders(heldcount &c, int32_t found) {
  c.found += found;
  if (c.found >= held_window) {
    c.off = c.skipped < c.found ? held_rest : 0;
    c.found = 0;
    c.skipped = 0;
  }
}

// ---- A part: the walk between its two points ----------------------------

// Letters left from which a level has enough work to give half of it
// away: below them the states are few letters, kept and walked again fast.
static constexpr int split_letters = 10;

bool beforeend(const searchpath &a, const searchpath &b) {
  if (b.len == 0) {
    return true;
  }
  for (int k = 0; k < a.len && k < b.len; k++) {
    if (a.at[k] != b.at[k]) {
      return a.at[k] < b.at[k];
    }
  }
  return a.len < b.len;
}

// The position of the word at depth k of t's stack, where the candidate
// store has it.
static int32_t stackposition(const searchthread &t, int k) {
  const char *const w = t.words[k];
  const size_t len = std::strlen(w);
  return t.tables->positions[len][static_cast<size_t>(w - WORDS[len]) / (len + 1)];
}

bool stackpoint(const searchthread &t, int depth, searchpath *out) {
  if (depth - 1 > split_depth) {
    return false;
  }
  out->len = static_cast<int16_t>(depth - 1);
  for (int k = 1; k < depth; k++) {
    out->at[k - 1] = stackposition(t, k);
  }
  return true;
}

// True when the level at `depth`, the one about to be entered, is on one
// of the part's two paths.
static bool onpath(const searchthread &t, int depth) {
  return t.task != nullptr && (t.walk.onfrom == depth || t.walk.onto == depth);
}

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

bool secondplace(const searchthread &t, int32_t *place, int32_t *count) {
  const partwalk &w = t.walk;
  if (t.task == nullptr || w.seconds == nullptr || t.depth <= w.seconddepth) {
    return false;
  }
  const int32_t at = stackposition(t, w.seconddepth);
  withwidth(*t.tables, [&]<int W>() {
    const entry<W> *const list = static_cast<const entry<W> *>(w.seconds);
    *place = static_cast<int32_t>(firstat(list, list + w.secondcount, at) - list);
  });
  *count = w.secondcount;
  return true;
}

// The end of the words of from..to that a level tries, given its latest
// lead: the words after it lead no completion.
template <int W> static const entry<W> *pastlead(const entry<W> *from, const entry<W> *to, int32_t latest) {
  return latest == any_lead ? to : firstat(from, to, latest + 1);
}

template <int W> static void openat(searchthread &t, int depth, const entry<W> *list, const entry<W> *stop, int n) {
  if (t.task != nullptr && depth <= split_depth) {
    t.walk.levels[depth] = {list, stop, n};
  }
}

// Gives away the words of the level at `depth` from position `at` on, and
// all of the part after that level: the point of `at` under the words on
// the stack, up to the point right after all that is under the word above
// it, and from there on to the end of the part.
static bool giveaway(searchthread &t, int depth, int32_t at) {
  searchpath cut{};
  stackpoint(t, depth, &cut);
  cut.len = static_cast<int16_t>(depth);
  cut.at[depth - 1] = at;
  const searchpath &to = t.task->to();
  searchpath after = to;
  bool rest = false;
  if (depth > 1) {
    searchpath next = cut;
    next.len = static_cast<int16_t>(depth - 1);
    next.at[depth - 2]++;
    if (beforeend(next, to)) {
      after = next;
      rest = true;
    }
  }
  return t.task->giveaway(cut, after, rest);
}

// Gives away half of what is left at the deepest open level from `depth`
// up that has enough of it, not above a cut already made: the words after
// the one on the stack.  The level split stops at the half it keeps, and
// every level above it returns.
template <int W> static bool splitdeepest(searchthread &t, int depth) {
  partwalk &w = t.walk;
  const bool cut = (w.event & walk_cut) != 0;
  const int top = cut ? w.cutdepth : 1;
  for (int d = depth < split_depth ? depth : split_depth; d >= top; d--) {
    const openlevel &l = w.levels[d];
    const entry<W> *const to = static_cast<const entry<W> *>(cut && d == w.cutdepth ? w.cutstop : l.stop);
    const entry<W> *const from = firstat(static_cast<const entry<W> *>(l.list), to, stackposition(t, d) + 1);
    if ((l.n < split_letters && d > 1) || to - from < 2) {
      continue;
    }
    const entry<W> *const mid = from + (to - from) / 2;
    if (!giveaway(t, d, mid->id)) {
      return false;
    }
    w.event = walk_cut;
    w.cutdepth = d;
    w.cutstop = mid;
    return true;
  }
  return false;
}

// After a word of the level at `depth` came back with t.walk.event set,
// `next`..`stop` the words still to try there: the end of the words to
// try from now on, or null when the level returns at once.
template <int W>
static const entry<W> *eventafter(searchthread &t, const entry<W> *next, const entry<W> *stop, int depth) {
  partwalk &w = t.walk;
  const uint8_t asked = w.event & (walk_yield | walk_splitasked);
  if ((w.event & walk_cut) != 0) {
    if (depth < w.cutdepth) {
      return nullptr;
    }
    // Never past the words this call walks: a word of a level on a path
    // is walked alone.
    const entry<W> *const cutend = static_cast<const entry<W> *>(w.cutstop);
    if (depth == w.cutdepth && cutend < stop) {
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
    if (depth > split_depth || !giveaway(t, depth, next->id)) {
      w.event &= static_cast<uint8_t>(~walk_yield);
      return stop;
    }
    w.event = walk_cut;
    w.cutdepth = depth;
    w.cutstop = next;
    return next;
  }
  if (asked != 0) {
    w.event &= static_cast<uint8_t>(~walk_splitasked);
    if (t.task->splitwanted() && splitdeepest<W>(t, depth) && w.cutdepth == depth) {
      const entry<W> *const cutend = static_cast<const entry<W> *>(w.cutstop);
      return cutend < stop ? cutend : stop;
    }
  }
  return stop;
}

// A level on one of the part's paths: its words from the `from` point on
// and before the `to` point, each alone, so that the levels below know
// whether they are on a path too.
template <int W>
static void walkbounded(searchthread &t, const entry<W> *list, const entry<W> *stop, const entry<W> *end,
                        const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b) {
  partwalk &w = t.walk;
  const int depth = t.depth;
  const searchpath &from = t.task->from();
  const searchpath &to = t.task->to();
  const bool low = w.onfrom == depth;
  const bool high = w.onto == depth;
  const int32_t first = low ? from.at[depth - 1] : 0;
  const int32_t last = high ? to.at[depth - 1] : 0;
  // Read once: a split made here moves the `to` point.
  const bool lowgoeson = depth < from.len;
  const bool highgoeson = depth < to.len;
  // Past the `to` point: its word itself, when the point ends there.
  const entry<W> *limit = high ? firstat(list, stop, highgoeson ? last + 1 : last) : stop;
  // The word of the `to` point is not given away: its own part lies below it.
  const entry<W> *const open = high && highgoeson && limit > list && limit[-1].id == last ? limit - 1 : limit;
  openat<W>(t, depth, list, open, n);
  for (const entry<W> *p = low ? firstat(list, stop, first) : list; p < limit; p++) {
    // An unsifted list has the shorter words after these.
    if (!sifted && p->len < lo) {
      return;
    }
    w.onfrom = low && p->id == first && lowgoeson ? depth + 1 : 0;
    w.onto = high && p->id == last && highgoeson ? depth + 1 : 0;
    descend<W>(t, p, p + 1, end, left, n, lo, hi, sifted, b, nullptr, nullptr);
    if (t.stopped) {
      return;
    }
    if (w.event != 0) {
      const entry<W> *const next = p + 1 < open ? p + 1 : open;
      const entry<W> *const rest = eventafter<W>(t, next, open, depth);
      if (rest == nullptr) {
        return;
      }
      if (rest != open) {
        limit = rest;
      }
    }
  }
}

// The level below a leading word when only some of its second words are
// walked: the part's share of list..stop, one second word at a time, each
// time with the chance to give some of the rest away.
template <int W>
static void walkpart(searchthread &t, const entry<W> *list, const entry<W> *stop, const entry<W> *end,
                     const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b) {
  secondwords &part = *t.part;
  const int32_t count = static_cast<int32_t>(stop - list);
  for (int32_t k = part.first(); k < part.last() && k < count; k++) {
    descend<W>(t, list + k, list + k + 1, end, left, n, lo, hi, sifted, b, nullptr, nullptr);
    if (t.stopped) {
      return;
    }
    part.between(k + 1, count);
  }
}

// One level over list..stop, or the part's share of it at the level below
// a leading word.
template <int W, bool PART>
static void walklevel(searchthread &t, const entry<W> *list, const entry<W> *stop, const entry<W> *end,
                      const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b,
                      const deadlines *dl, const leadholders<W> *held) {
  if constexpr (PART) {
    walkpart<W>(t, list, stop, end, left, n, lo, hi, sifted, b);
    return;
  }
  if (t.task != nullptr && t.depth == t.walk.seconddepth) {
    t.walk.seconds = list;
    t.walk.secondcount = static_cast<int32_t>(stop - list);
  }
  if (onpath(t, t.depth)) {
    // A level on a path of a worker's part.
    walkbounded<W>(t, list, stop, end, left, n, lo, hi, sifted, b);
  } else {
    openat<W>(t, t.depth, list, stop, n);
    descend<W>(t, list, stop, end, left, n, lo, hi, sifted, b, dl, held);
  }
}

// The level after a word of length `placed` was placed, leaving `left` (n
// letters) to be used up within the bounds `b`: its words are those of
// tail..end that fit, from position `from` on.  PART: the level below a
// leading word of which only t.part's second words are walked.
template <int W, bool PART>
static void below(searchthread &t, const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n,
                  int placed, int32_t from, const wordbounds &b) {
  const searchtables &d = *t.tables;
  const levellengths l = lengthsbelow(d, n, placed, b);
  const int lo = l.lo;
  const int hi = l.hi;
  const int shortest = l.shortest;
  if (lo > hi) {
    return;
  }
  const widthtables<W> &s = d.width<W>();
  widthown<W> &o = t.own<W>();
  const widthstore<W> &store = t.store->width<W>();
  // A kept state walks every word of its level: not for a piece of a
  // leading word's second words, nor on a path of a worker's part, where
  // only some of them are its own.
  const bool keeping =
      n <= d.keepletters && store.states != nullptr && (!PART || t.part->whole()) && !onpath(t, t.depth);
  if (keeping) {
    const keptref kept = findstate(store, left);
    if (kept.index >= 0) {
      if (kept.latest >= from) {
        replayfrom(t, kept.index, from, b);
      }
      return;
    }
  }
  // A level that is walked stops at its latest lead; one kept is built
  // whole, and then asks only whether there is one.
  const bool whole = PART || (t.task != nullptr && t.depth == t.walk.seconddepth);
  const size_t spare = t.held.off == 0 ? o.heldroom - o.heldused : 0;
  leadholders<W> held{o.held + o.heldused, -1,
                      spare < static_cast<size_t>(level_holders) ? static_cast<int>(spare) : level_holders};
  if (t.held.off > 0 && !keeping && !whole) {
    t.held.off--;
  }
  int32_t latest = keeping || whole ? latestlead<W>(t, left, n, b, from)
                   : d.limited    ? findholders<W, true>(t, left, n, b, from, held)
                                  : findholders<W, false>(t, left, n, b, from, held);
  if (latest < from || t.stopped) {
    return;
  }
  // The holders stay while the level is walked.
  const size_t holders = held.count > 0 ? static_cast<size_t>(held.count) : 0;
  countholders(t.held, static_cast<int32_t>(holders));
  if (keeping) {
    // Built from every word that can fit, not just those from `from` on,
    // so that a state is built once whatever position it is reached from.
    const int32_t index = keep<W>(t, left, n);
    if (index >= 0) {
      replayfrom(t, index, from, b);
      return;
    }
    if (t.stopped) {
      return;
    }
  }
  if (keeping || whole) {
    latest = any_lead;
  }
  // No word below this level is longer than this level's word.
  while (tail < end && tail->len > hi) {
    tail++;
  }
  if (static_cast<size_t>(end - tail) > o.arenaroom - o.arenaused) {
    o.heldused += holders;
    walklevel<W, PART>(t, tail, pastlead(tail, end, latest), end, left, n, lo, hi, false, b, nullptr,
                       held.count >= 0 ? &held : nullptr);
    o.heldused -= holders;
    return;
  }
  entry<W> *const list = o.arena + o.arenaused;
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
  deadlines dl;
  const bool deadlineson = t.dead.off == 0;
  if (deadlineson) {
    finddeadlines(d, s, list, out, left, dl);
  } else {
    t.dead.off--;
  }
  o.arenaused += size;
  o.heldused += holders;
  walklevel<W, PART>(t, list, pastlead(list, stop, latest), out, left, n, lo, hi, true, b, deadlineson ? &dl : nullptr,
                     held.count >= 0 ? &held : nullptr);
  o.heldused -= holders;
  o.arenaused -= size;
}

wordbounds stackbounds(const searchthread &t) {
  wordbounds b{MAX_WORDS - t.depth, MIN_WORDS - t.depth, INTERESTING};
  for (int16_t k = 0; k < t.depth; k++) {
    b.interesting -= t.flags[k] != 0 ? 1 : 0;
  }
  return b;
}

void descendfrom(searchthread &t, int32_t id, int16_t n, secondwords *part) {
  if (t.depth >= MAX_WORDS) {
    return;
  }
  const wordbounds b = stackbounds(t);
  t.part = part;
  withwidth(*t.tables, [&]<int W>() {
    const searchtables &d = *t.tables;
    const widthtables<W> &s = d.width<W>();
    const entry<W> &c = s.all[id];
    if (part != nullptr) {
      below<W, true>(t, s.all + id + NO_DUPES, s.all + d.total, minus(s.phrase, c.v), n, c.len, id + NO_DUPES, b);
    } else {
      below<W, false>(t, s.all + id + NO_DUPES, s.all + d.total, minus(s.phrase, c.v), n, c.len, id + NO_DUPES, b);
    }
  });
  t.part = nullptr;
}

void searchtask(searchthread &t, int32_t id, int16_t len, taskpart &task) {
  const int16_t depth = t.depth;
  placeword(t, id);
  const int16_t rest = static_cast<int16_t>(LETTERSLEFT - len);
  if (rest >= MIN_WORD_LEN) {
    t.task = &task;
    t.walk.onfrom = task.from().len > 0 ? t.depth : 0;
    t.walk.onto = task.to().len > 0 ? t.depth : 0;
    t.walk.event = 0;
    t.walk.cutdepth = 0;
    t.walk.seconddepth = t.depth;
    t.walk.seconds = nullptr;
    descendfrom(t, id, rest);
    // A cut or a yield left standing would end the thread's next walk
    // early, and the search's own thread walks without a task too.
    t.task = nullptr;
    t.walk.event = 0;
    t.stopped = false;
  } else if (rest == 0 && task.from().len == 0) {
    // The leading word alone comes before every completion under it.
    emitanagram(t);
  }
  t.depth = depth;
}

void searchunder(searchthread &t, int32_t id, int16_t len, secondwords *part) {
  const int16_t depth = t.depth;
  placeword(t, id);
  const int16_t rest = static_cast<int16_t>(LETTERSLEFT - len);
  if (rest >= MIN_WORD_LEN) {
    descendfrom(t, id, rest, part);
    t.stopped = false;
  } else if (rest == 0 && (part == nullptr || part->first() == 0)) {
    emitanagram(t);
  }
  t.depth = depth;
}

int32_t countfitting(int32_t id) {
  const searchtables &d = sharedtables();
  return withwidth(d, [&]<int W>() {
    const widthtables<W> &s = d.width<W>();
    const counts<W> left = minus(s.phrase, s.all[id].v);
    int32_t count = 0;
    for (int32_t k = 0; k < d.total; k++) {
      count += fits(left, s.all[k].v, s.guards) ? 1 : 0;
    }
    return count;
  });
}
