// The walk of the levels below the outermost one: each level hands on only
// the candidates that still fit the letters left, in search order, enters
// a branch only when the latest lead says it can be completed, and hands
// the sets of few letters to the kept states.
#include "search/deep.h"

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "settings/settings.h"

bool answerkeys(searchthread &t, const char *w) {
  const pollanswer answer = t.hooks->poll(t, w);
  t.pollcount = answer == poll_answered ? 1 : poll_every;
  if (answer == poll_stop) {
    t.stopped = true;
  }
  return t.stopped;
}

void refreshoutputmode(searchthread &t) { t.fastout = plainentries() && TAKENOUTCOUNT == 0; }

void placeword(searchthread &t, int32_t id) { push(t, *t.tables, stackof(t), id, t.depth); }

void emitanagram(searchthread &t) { emit(t, t.depth); }

template <int W, bool PART>
static void below(searchthread &t, const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n,
                  int placed, int32_t from, const wordbounds &b);

// One level: tries each word of list..stop after the words on the stack,
// with `left` (n letters) still to be used up and the words of list..end
// for the levels below.  A sifted list holds only words that fit, and up
// to `stop` only words of lengths lo to hi; otherwise each is tested here.
template <int W>
static void descend(searchthread &t, const entry<W> *list, const entry<W> *stop, const entry<W> *end,
                    const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b) {
  const searchtables &d = *t.tables;
  const widthtables<W> &s = d.width<W>();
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
    if (pollstop(t, d.texts[p->id])) {
      return;
    }
    push(t, d, stack, p->id, depth);
    const int rest = n - p->len;
    if (rest == 0) {
      emit(t, depth + 1);
    } else if (rest >= MIN_WORD_LEN && b.most > 1) {
      below<W, false>(t, p + NO_DUPES, end, minus(left, p->v), rest, p->len, p->id + NO_DUPES,
                      afterword(b, p->interesting));
      if (t.stopped) {
        t.depth = static_cast<int16_t>(depth);
        return;
      }
    }
    t.depth = static_cast<int16_t>(depth);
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
    descend<W>(t, list + k, list + k + 1, end, left, n, lo, hi, sifted, b);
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
                      const counts<W> &left, int n, int lo, int hi, bool sifted, const wordbounds &b) {
  if constexpr (PART) {
    walkpart<W>(t, list, stop, end, left, n, lo, hi, sifted, b);
  } else {
    descend<W>(t, list, stop, end, left, n, lo, hi, sifted, b);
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
  // Only lengths from e.max down to e.min occur in any completion.
  const rangeentry e = d.after[n * after_width + placed];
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
    const int32_t rest = n - d.longest * (b.most - 1);
    shortest = rest > shortest ? rest : shortest;
  }
  if (b.least > 1) {
    const int32_t room = n - (b.least - 1) * d.shortest;
    hi = room < hi ? room : hi;
  }
  if (lo > hi) {
    return;
  }
  const widthtables<W> &s = d.width<W>();
  widthown<W> &o = t.own<W>();
  // A kept state walks every word of its level: not for a piece of a
  // leading word's second words.
  const bool keeping = n <= d.keepletters && o.states != nullptr && (!PART || t.part->whole());
  if (keeping) {
    const stateslot<W> *const slot = stateslotof(o, left);
    if (slot->key.w[0] != 0) {
      replayfrom(t, slot->index, from, b);
      return;
    }
  }
  if (latestlead<W>(t, left, n, b) < from || t.stopped) {
    return;
  }
  if (keeping) {
    // Built from every word that can fit, not just those from `from` on,
    // so that a state is built once whatever position it is reached from.
    const int32_t index = keep<W>(t, left, n, s.all + d.shortstart[n < longest_word ? n : longest_word], s.all + d.total);
    if (index >= 0) {
      replayfrom(t, index, from, b);
      return;
    }
    if (t.stopped) {
      return;
    }
  }
  // No word below this level is longer than this level's word.
  while (tail < end && tail->len > hi) {
    tail++;
  }
  if (static_cast<size_t>(end - tail) > o.arenaroom - o.arenaused) {
    walklevel<W, PART>(t, tail, end, end, left, n, lo, hi, false, b);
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
  o.arenaused += size;
  walklevel<W, PART>(t, list, stop, out, left, n, lo, hi, true, b);
  o.arenaused -= size;
}

void descendfrom(searchthread &t, int32_t id, int16_t n, secondwords *part) {
  if (t.depth >= MAX_WORDS) {
    return;
  }
  wordbounds b{MAX_WORDS - t.depth, MIN_WORDS - t.depth, INTERESTING};
  for (int16_t k = 0; k < t.depth; k++) {
    b.interesting -= t.flags[k] != 0 ? 1 : 0;
  }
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
