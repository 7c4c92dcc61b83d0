// The leading words of a run, the estimated work under each, and the
// pieces that --shard cuts them into.
#include "search/deep.h"

#include <bit>
#include <cstdlib>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "planner/planner.h"
#include "settings/settings.h"

// Products of work and piece counts take more than 64 bits.
__extension__ using u128 = unsigned __int128;

void (*ESTIMATEHOOK)(int32_t lead) = nullptr;
leadingword *LEADINGWORDS = nullptr;
int32_t LEADINGCOUNT = 0;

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

void findleadingwords(int32_t index, int16_t endlen) {
  const int16_t startlen = static_cast<int16_t>(STARTLEN);
  const int16_t letters = LETTERSLEFT;
  // No word is shorter than one letter, whatever end length is asked for.
  const int16_t last = endlen < 1 ? 1 : endlen;
  size_t room = 0;
  for (int16_t i = startlen; i >= last; i--) {
    room += static_cast<size_t>(COUNTS[i]);
  }
  std::free(LEADINGWORDS);
  LEADINGWORDS = allocate<leadingword>(room);
  LEADINGCOUNT = 0;
  for (int16_t i = startlen; i >= last; i--) {
    // Lengths that cannot lead to a complete set are not tried at all.
    if (rangeat(letters, i).max == 0) {
      continue;
    }
    const size_t slot = static_cast<size_t>(i) + 1;
    for (int32_t j = i == startlen ? index : 0; j < COUNTS[i]; j++) {
      if (quicktest(WORDS[i] + static_cast<size_t>(j) * slot)) {
        LEADINGWORDS[LEADINGCOUNT++] = {i, j};
      }
    }
  }
}

// log2(x) for x >= 1, with 16 bits after the point: the bits of the
// fraction come from squaring the mantissa, one bit a square.  Integer
// arithmetic, so that every machine that runs a piece of a sharded run
// cuts the pieces alike.
static int64_t log2fixed(uint32_t x) {
  const int e = std::bit_width(x) - 1;
  uint64_t m = static_cast<uint64_t>(x) << (31 - e); // 1 <= m / 2^31 < 2
  int64_t r = static_cast<int64_t>(e) << 16;
  for (int bit = 15; bit >= 0; bit--) {
    m = (m * m) >> 31;
    if (m >= uint64_t{1} << 32) {
      m >>= 1;
      r |= int64_t{1} << bit;
    }
  }
  return r;
}

// Fit tests that the estimate of a run may take for its leading words, and
// again for the second words of each leading word it cuts; beyond that it
// tests every so-many-th candidate and counts it for as many.  So the
// estimate costs a few milliseconds however large the dictionary.
inline constexpr int64_t estimate_tests = int64_t{1} << 22;

// Where the reckoning below would take too long, the words still to come
// are taken as the letters left over this many (16 bits after the point):
// most words of a completion are short, whatever the longest length allowed.
inline constexpr int64_t letters_a_word = int64_t{7} << 16;

// The positions that the words of a level come from: [from, to).
struct span {
  int32_t from;
  int32_t to;
};

// The level after the word at position `id` (of `len` letters) that leaves
// `rest` letters, with the bounds `b` of that level: the positions of its
// words, those of the lengths it tries from the word's position on (empty
// when it tries none).
static span spanbelow(const searchtables &d, int32_t id, int len, int rest, const wordbounds &b) {
  if (rest == 0 || rest < MIN_WORD_LEN || b.most < 1) {
    return {0, 0};
  }
  const levellengths l = lengthsbelow(d, rest, len, b);
  if (l.lo > l.hi) {
    return {0, 0};
  }
  const int32_t start = id + NO_DUPES;
  const int32_t longest = d.shortstart[l.hi];
  const int32_t from = start > longest ? start : longest;
  const int32_t to = d.shortstart[l.lo - 1];
  return {from, to > from ? to : from};
}

// The positions whose words worklog() counts for the level after the word
// at `id`: those of every length the levels below may use.
static int64_t countedpositions(const searchtables &d, int32_t id, int len, int rest, const wordbounds &b) {
  if (rest == 0 || rest < MIN_WORD_LEN || b.most < 1) {
    return 0;
  }
  const levellengths l = lengthsbelow(d, rest, len, b);
  if (l.lo > l.hi) {
    return 0;
  }
  const int32_t start = id + NO_DUPES;
  const int32_t longest = d.shortstart[l.hi];
  const int32_t from = start > longest ? start : longest;
  const int32_t to = d.shortstart[(l.shortest < 1 ? 1 : l.shortest) - 1];
  return to > from ? to - from : 0;
}

// Every stride-th position is tested so that `positions` in all take no
// more than estimate_tests.
static int32_t strideof(int64_t positions) {
  const int64_t stride = (positions + estimate_tests - 1) / estimate_tests;
  return static_cast<int32_t>(stride < 1 ? 1 : stride);
}

// A count too large for 64 bits, as m * 2^e with m below 2^32 (m 0 for
// zero): sums and products in integers, so that every machine gets the
// same estimate to the last bit.
struct approx {
  uint64_t m;
  int32_t e;
};

static approx normal(uint64_t m, int32_t e) {
  if (m == 0) {
    return {0, 0};
  }
  const int over = std::bit_width(m) - 32;
  if (over > 0) {
    m >>= over;
    e += over;
  }
  return {m, e};
}

static approx times(const approx &a, const approx &b) {
  return a.m == 0 || b.m == 0 ? approx{0, 0} : normal(a.m * b.m, a.e + b.e);
}

static approx plus(approx a, approx b) {
  if (a.m == 0 || b.m == 0) {
    return a.m == 0 ? b : a;
  }
  if (a.e < b.e) {
    const approx c = a;
    a = b;
    b = c;
  }
  int32_t d = a.e - b.e;
  if (d >= 62) {
    return a;
  }
  // a.m shifted up by at most 30 bits, b.m down by the rest.
  uint64_t bm = b.m;
  int32_t e = b.e;
  if (d > 30) {
    bm >>= d - 30;
    e += d - 30;
    d = 30;
  }
  return normal((a.m << d) + bm, e);
}

static int64_t log2of(const approx &a) {
  return (log2fixed(static_cast<uint32_t>(a.m)) + (static_cast<int64_t>(a.e) << 16));
}

// Letters times lengths times words at most, for the reckoning of the
// completions below; a level beyond it takes the rougher c^d.
inline constexpr int64_t reckoning_steps = int64_t{1} << 14;

// The work of the level after a word of length `placed`, with `left` (n
// letters) still to be used up, the bounds `b`, and words from position
// `start` on: the anagrams it leads to, and the words it tries.  The
// anagrams are reckoned from the count of words of each length that fit
// the letters left (counted on every stride-th position), taking a word
// of L letters to fit the m letters still left after some words with the
// chance (m / n)^(2L) (the square follows the time the pieces took better
// than the plain power, which the letters already used make too hopeful),
// over every number of words the bounds allow, each set of k words
// counted once of its k! orders.  As log2 with 16 bits after
// the point; 0 for a word that uses the letters up, -1 for one with
// nothing below it.
template <int W>
static int64_t worklog(const searchtables &d, const counts<W> &left, int n, int placed, const wordbounds &b, int32_t start,
                       int32_t stride) {
  if (n == 0) {
    return 0;
  }
  if (n < MIN_WORD_LEN || b.most < 1) {
    return -1;
  }
  const levellengths l = lengthsbelow(d, n, placed, b);
  if (l.lo > l.hi) {
    return -1;
  }
  const widthtables<W> &s = d.width<W>();
  const int shortest = l.shortest < 1 ? 1 : l.shortest;
  const int32_t longest = d.shortstart[l.hi];
  const int32_t from = start > longest ? start : longest;
  const int32_t to = d.shortstart[shortest - 1];
  uint64_t fitting[longest_word + 1] = {};
  for (int32_t k = from; k < to; k += stride) {
    fitting[s.all[k].len] += fits(left, s.all[k].v, s.guards) ? 1u : 0u;
  }
  uint64_t tried = 0;
  for (int len = l.lo; len <= l.hi; len++) {
    fitting[len] *= static_cast<uint64_t>(stride);
    tried += fitting[len];
  }
  for (int len = shortest; len < l.lo; len++) {
    fitting[len] *= static_cast<uint64_t>(stride);
  }
  if (tried == 0) {
    return -1;
  }
  const int32_t most = b.most < n / shortest ? b.most : n / shortest;
  const int lengths = l.hi - shortest + 1;
  // Without word limits the anagrams grow about as c^d, c the words this
  // level tries and d about n / 7 words; the reckoning is for the limits,
  // and for a level it would take too long on, c^d stands in for it too.
  if (!d.limited || static_cast<int64_t>(most) * n * lengths > reckoning_steps) {
    int64_t depth = (static_cast<int64_t>(n) << 32) / letters_a_word;
    const int64_t allowed = static_cast<int64_t>(b.most) << 16;
    depth = depth < allowed ? depth : allowed;
    return depth * log2fixed(static_cast<uint32_t>(tried < UINT32_MAX ? tried + 1 : UINT32_MAX)) >> 16;
  }
  // sets[m]: the weight of the sets of k words so far that leave m letters;
  // weight[m * after_width + len]: the words of len letters that fit m
  // letters left, by their chance.
  approx *const sets = allocate<approx>(static_cast<size_t>(n) + 1);
  approx *const next = allocate<approx>(static_cast<size_t>(n) + 1);
  approx *const weight = allocate<approx>((static_cast<size_t>(n) + 1) * after_width);
  for (int m = 0; m <= n; m++) {
    sets[m] = {0, 0};
    const approx ratio = normal((static_cast<uint64_t>(m) << 31) / static_cast<uint64_t>(n), -31);
    const approx chance = times(ratio, ratio);
    approx power{1, 0};
    for (int len = 1; len <= l.hi; len++) {
      power = times(power, chance);
      weight[m * after_width + len] = times(normal(fitting[len], 0), power);
    }
  }
  sets[n] = {1, 0};
  approx anagrams{0, 0};
  approx orders{1, 0};
  for (int32_t k = 1; k <= most; k++) {
    for (int m = 0; m <= n; m++) {
      next[m] = {0, 0};
    }
    const int lo = k == 1 ? l.lo : shortest;
    for (int m = shortest; m <= n; m++) {
      if (sets[m].m == 0) {
        continue;
      }
      for (int len = lo; len <= l.hi && len <= m; len++) {
        const int rest = m - len;
        if (fitting[len] == 0 || (rest != 0 && rest < shortest)) {
          continue;
        }
        next[rest] = plus(next[rest], times(sets[m], weight[m * after_width + len]));
      }
    }
    for (int m = 0; m <= n; m++) {
      sets[m] = next[m];
    }
    orders = times(orders, normal(static_cast<uint64_t>(k), 0));
    if (k >= b.least) {
      anagrams = plus(anagrams, normal((sets[0].m << 31) / orders.m, sets[0].e - 31 - orders.e));
    }
  }
  std::free(weight);
  std::free(sets);
  std::free(next);
  return log2of(plus(anagrams, normal(tried, 0)));
}

// The work under a leading word of a run with word limits, from the level
// below it: the `left` letters (n of them) after the word at position `id`
// of length `placed`, with the bounds `b` of that level.  Most of such
// a run goes into proving that the letters left after the second or third
// word cannot be completed within the words still allowed, and a proof
// branches on the words that hold the rarest letter left.  So the work
// grows faster than the words c the level tries, and fastest where even
// the rarest letter has many holders h (a leading word that takes the
// phrase's rare letters leaves letters that many sets of words almost
// fit): c^1.5 h^0.75, fitted to the time each leading word of two heavy
// runs took.  As log2 with 16 bits after the point; 0 for a word that uses
// the letters up, -1 for one with nothing below it.
template <int W>
static int64_t limitedworklog(const searchtables &d, const counts<W> &left, int n, int32_t id, int placed,
                              const wordbounds &b, int32_t stride) {
  if (n == 0) {
    return 0;
  }
  const span sp = spanbelow(d, id, placed, n, b);
  const widthtables<W> &s = d.width<W>();
  uint32_t holders[26] = {};
  uint32_t tried = 0;
  for (int32_t k = sp.from; k < sp.to; k += stride) {
    if (fits(left, s.all[k].v, s.guards)) {
      tried++;
      for (uint32_t m = d.wordletters[k]; m != 0; m &= m - 1) {
        holders[std::countr_zero(m)]++;
      }
    }
  }
  if (tried == 0) {
    return -1;
  }
  // The letters left that no word holds have no holders, and a letter not
  // left has none either: the rarest is the one with the fewest above 0.
  uint32_t rarest = tried;
  for (const uint32_t h : holders) {
    rarest = h != 0 && h < rarest ? h : rarest;
  }
  const uint64_t scale = static_cast<uint64_t>(stride);
  const auto logof = [](uint64_t x) { return log2fixed(static_cast<uint32_t>(x < UINT32_MAX ? x : UINT32_MAX)); };
  return (6 * logof(tried * scale) + 3 * logof(rarest * scale)) / 4;
}

// Turns the log2 work of `count` parts into work scaled so that the
// largest is 2^30; 2^-f for the fraction f of a power of two is taken as
// 1 - f / 2, close enough for an estimate.  Every part counts 1 at least:
// it is tried, and a leading word gets its status line.
static void tolinear(const int64_t *logs, int32_t count, uint64_t *work) {
  int64_t top = 0;
  for (int32_t k = 0; k < count; k++) {
    top = logs[k] > top ? logs[k] : top;
  }
  for (int32_t k = 0; k < count; k++) {
    uint64_t w = 0;
    if (logs[k] >= 0) {
      const int64_t below = top - logs[k];
      const int64_t whole = below >> 16;
      const uint64_t frac = static_cast<uint64_t>(below & 0xFFFF);
      if (whole < 31) {
        const uint64_t power = (uint64_t{1} << 30) >> whole;
        w = power - ((power * frac) >> 17);
      }
    }
    work[k] = w + 1;
  }
}

// What the estimate knows of leading word k: its position and length, the
// bounds below it and the span of its second words.
struct leadlevel {
  int32_t id;
  int len;
  int rest;
  wordbounds b;
  span sp;
};

static leadlevel leadlevelof(const searchtables &d, int32_t k, const wordbounds &above) {
  const leadingword &l = LEADINGWORDS[k];
  leadlevel v{candidateposition(l.len, l.index), l.len, LETTERSLEFT - l.len, above, {0, 0}};
  if (v.id >= 0) {
    v.b = afterword(above, d.flags[v.id]);
    v.sp = spanbelow(d, v.id, v.len, v.rest, v.b);
  }
  return v;
}

void estimatework(uint64_t *work) {
  const searchtables &d = sharedtables();
  const wordbounds above = stackbounds(ownthread());
  int64_t positions = 0;
  for (int32_t k = 0; k < LEADINGCOUNT; k++) {
    const leadlevel v = leadlevelof(d, k, above);
    positions += v.id < 0 ? 0 : countedpositions(d, v.id, v.len, v.rest, v.b);
  }
  const int32_t stride = strideof(positions);
  int64_t *const logs = allocate<int64_t>(static_cast<size_t>(LEADINGCOUNT));
  withwidth(d, [&]<int W>() {
    const widthtables<W> &s = d.width<W>();
    for (int32_t k = 0; k < LEADINGCOUNT; k++) {
      if (ESTIMATEHOOK != nullptr) {
        ESTIMATEHOOK(k);
      }
      const leadlevel v = leadlevelof(d, k, above);
      if (v.id < 0) {
        logs[k] = -1;
      } else {
        const counts<W> left = minus(s.phrase, s.all[v.id].v);
        logs[k] = d.limited ? limitedworklog<W>(d, left, v.rest, v.id, v.len, v.b, stride)
                            : worklog<W>(d, left, v.rest, v.len, v.b, v.id + NO_DUPES, stride);
      }
      // A signal ends the run at once: what is left of the estimate
      // does not matter then.
      if (INTERRUPTED != 0) {
        break;
      }
    }
  });
  tolinear(logs, LEADINGCOUNT, work);
  std::free(logs);
}

// The second words of leading word k as the level below it walks them, and
// the estimated work under each; empty when that level is not cut by its
// second words: a kept state walks all of its words, and a list too long
// for the arena is walked from its parent's.
struct secondestimates {
  int32_t count;
  uint64_t *work;
};

static secondestimates secondestimatesof(int32_t k) {
  const searchtables &d = sharedtables();
  const leadlevel v = leadlevelof(d, k, stackbounds(ownthread()));
  secondestimates w{0, nullptr};
  if (v.id < 0 || v.sp.to <= v.sp.from || v.rest <= d.keepletters) {
    return w;
  }
  return withwidth(d, [&]<int W>() {
    const widthtables<W> &s = d.width<W>();
    if (static_cast<size_t>(d.total - v.sp.from) > s.arenaroom) {
      return w;
    }
    const counts<W> left = minus(s.phrase, s.all[v.id].v);
    int32_t *const places = allocate<int32_t>(static_cast<size_t>(v.sp.to - v.sp.from));
    int64_t positions = 0;
    for (int32_t q = v.sp.from; q < v.sp.to; q++) {
      if (fits(left, s.all[q].v, s.guards)) {
        const entry<W> &e = s.all[q];
        places[w.count++] = q;
        positions += countedpositions(d, q, e.len, v.rest - e.len, afterword(v.b, e.interesting));
      }
    }
    const int32_t stride = strideof(positions);
    int64_t *const logs = allocate<int64_t>(static_cast<size_t>(w.count) + 1);
    for (int32_t j = 0; j < w.count && INTERRUPTED == 0; j++) {
      const entry<W> &e = s.all[places[j]];
      const int rest = v.rest - e.len;
      const wordbounds b = afterword(v.b, e.interesting);
      // The level below walks a word only when a word may follow it.
      logs[j] = v.b.most > 1 || rest == 0 ? worklog<W>(d, minus(left, e.v), rest, e.len, b, places[j] + NO_DUPES, stride) : -1;
    }
    w.work = allocate<uint64_t>(static_cast<size_t>(w.count) + 1);
    tolinear(logs, w.count, w.work);
    std::free(logs);
    std::free(places);
    return w;
  });
}

// A leading word is cut by its second words when it holds more than a
// quarter of a piece: cut only between leading words, a piece would be
// off by up to that much.
static bool worthcutting(uint64_t work, uint64_t total, int16_t n) {
  return static_cast<u128>(work) * 4u * static_cast<u128>(n) > static_cast<u128>(total);
}

// The point where piece p + 1 (from 1) of n begins: where p / n of the
// estimated work is done, at the start of the leading word in which that
// point falls, or of the next one when the word begins before it; in a
// leading word heavy enough, at the second word where that point falls
// among the estimates of its second words.  `cached` holds the second
// words of the leading word last cut, `cachedlead` which one.
static shardcut cutat(int64_t p, int16_t n, const uint64_t *work, uint64_t total, secondestimates *cached,
                      int32_t *cachedlead) {
  if (p <= 0) {
    return {0, 0};
  }
  const u128 target = static_cast<u128>(total) * static_cast<u128>(p);
  u128 before = 0;
  int32_t k = 0;
  for (; k < LEADINGCOUNT; k++) {
    if ((before + work[k]) * static_cast<u128>(n) > target) {
      break;
    }
    before += work[k];
  }
  if (k == LEADINGCOUNT || INTERRUPTED != 0) {
    return {LEADINGCOUNT, 0};
  }
  const u128 into = target - before * static_cast<u128>(n); // below work[k] * n
  if (worthcutting(work[k], total, n)) {
    if (*cachedlead != k) {
      std::free(cached->work);
      *cached = secondestimatesof(k);
      *cachedlead = k;
    }
    if (cached->count >= 2) {
      u128 all = 0;
      for (int32_t j = 0; j < cached->count; j++) {
        all += cached->work[j];
      }
      // The first second word whose work begins at the point or after it.
      const u128 whole = static_cast<u128>(work[k]) * static_cast<u128>(n);
      u128 done = 0;
      int32_t j = 0;
      while (j < cached->count && done * whole < all * into) {
        done += cached->work[j];
        j++;
      }
      return j < cached->count ? shardcut{k, j} : shardcut{k + 1, 0};
    }
  }
  return into == 0 ? shardcut{k, 0} : shardcut{k + 1, 0};
}

// The place of the second word where `c` cuts its leading word, in the
// list that this process walks below it.  Every piece reckons the cuts
// with the lists of second words sifted, the words that fit; a search
// thread that could not have the room for its lists walks every word of
// the level instead, from the first of the lengths it tries, and the same
// second word has another place there.
static int32_t walkedplace(const shardcut &c) {
  if (c.second == 0 || c.lead >= LEADINGCOUNT) {
    return c.second;
  }
  const searchtables &d = sharedtables();
  searchthread &t = ownthread();
  const leadlevel v = leadlevelof(d, c.lead, stackbounds(t));
  return withwidth(d, [&]<int W>() {
    const widthtables<W> &s = d.width<W>();
    if (static_cast<size_t>(d.total - v.sp.from) <= t.own<W>().arenaroom) {
      return c.second;
    }
    const counts<W> left = minus(s.phrase, s.all[v.id].v);
    int32_t j = 0;
    int32_t q = v.sp.from;
    for (; q < v.sp.to; q++) {
      if (fits(left, s.all[q].v, s.guards) && j++ == c.second) {
        break;
      }
    }
    return q - v.sp.from;
  });
}

void shardpiece(int16_t k, int16_t n, shardcut *first, shardcut *last) {
  uint64_t *const work = allocate<uint64_t>(static_cast<size_t>(LEADINGCOUNT) + 1);
  estimatework(work);
  uint64_t total = 0;
  for (int32_t j = 0; j < LEADINGCOUNT; j++) {
    total += work[j];
  }
  secondestimates cached{0, nullptr};
  int32_t cachedlead = -1;
  *first = cutat(k - 1, n, work, total, &cached, &cachedlead);
  *last = k == n ? shardcut{LEADINGCOUNT, 0} : cutat(k, n, work, total, &cached, &cachedlead);
  // Interrupted while it was worked out: nothing is searched.
  if (INTERRUPTED != 0) {
    *first = {LEADINGCOUNT, 0};
    *last = *first;
  }
  first->second = walkedplace(*first);
  last->second = walkedplace(*last);
  std::free(cached.work);
  std::free(work);
}
