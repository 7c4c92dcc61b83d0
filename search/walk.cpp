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
    }
    WORDARRAYINDEX = static_cast<int16_t>(depth);
  }
}

secondpart SECONDWORDS = {0, ALLSECOND};

// The level below the leading word walks only part of its second words:
// a worker's task, or the end of a --shard piece.
static bool partbelowleading() {
  if (WORKER != nullptr) {
    return WORDARRAYINDEX == 1 && !wholetask();
  }
  // Above the words given with -u.
  return WORDARRAYINDEX == GIVENCOUNT + 1 && (SECONDWORDS.first != 0 || SECONDWORDS.last != ALLSECOND);
}

// The level below a worker's leading word: its task's part of list..stop,
// one second word at a time, each time with the chance to give half of
// the rest away; or the part of a --shard piece.
template <int W>
static void walkpart(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                     int lo, int hi, bool sifted, const wordbounds &b) {
  const int32_t count = static_cast<int32_t>(stop - list);
  if (WORKER == nullptr) {
    const int32_t last = SECONDWORDS.last < count ? SECONDWORDS.last : count;
    const int32_t first = SECONDWORDS.first < last ? SECONDWORDS.first : last;
    descend<W>(list + first, list + last, end, left, n, lo, hi, sifted, b);
    return;
  }
  for (int32_t k = taskfirst(); k < tasklast() && k < count; k++) {
    descend<W>(list + k, list + k + 1, end, left, n, lo, hi, sifted, b);
    if (DEEPSTOPPED) {
      return;
    }
    offersplit(k + 1, count);
  }
}

// One level over list..stop, or the task's part of it at the level below a
// worker's leading word.
template <int W>
static void walklevel(const entry<W> *list, const entry<W> *stop, const entry<W> *end, const counts<W> &left, int n,
                      int lo, int hi, bool sifted, const wordbounds &b) {
  if (WORKER != nullptr ? WORDARRAYINDEX == 1 : partbelowleading()) {
    walkpart<W>(list, stop, end, left, n, lo, hi, sifted, b);
  } else {
    descend<W>(list, stop, end, left, n, lo, hi, sifted, b);
  }
}

// The level after a word of length `placed` was placed, leaving `left` (n
// letters) to be used up within the bounds `b`: its words are those of
// tail..end that fit, from position `from` on.
template <int W>
static void below(const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n, int placed,
                  int32_t from, const wordbounds &b) {
  const levellengths l = lengthsbelow(n, placed, b);
  const int lo = l.lo;
  const int hi = l.hi;
  const int shortest = l.shortest;
  if (lo > hi) {
    return;
  }
  engine<W> &s = ENGINE<W>;
  // A kept state walks every word of its level: not for a piece of a
  // leading word's second words.
  const bool keeping = n <= DEEP.keepletters && s.states != nullptr && !partbelowleading();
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

wordbounds stackbounds() {
  wordbounds b{MAX_WORDS - WORDARRAYINDEX, MIN_WORDS - WORDARRAYINDEX, INTERESTING};
  for (int16_t k = 0; k < WORDARRAYINDEX; k++) {
    b.interesting -= INTERESTINGARRAY[k] != 0 ? 1 : 0;
  }
  return b;
}

void descendfrom(int32_t id, int16_t n) {
  if (WORDARRAYINDEX >= MAX_WORDS) {
    return;
  }
  const wordbounds b = stackbounds();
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
