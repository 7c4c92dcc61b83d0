// The latest-lead pruning: for a set of letters left, the latest position
// at which any of its completions can start, so that a level is entered
// only when it can be completed from where it may start.
#include "search/deep.h"

#include <bit>

#include "dictionary/dictionary.h"

// A look at the keys from inside the work for the word last placed: the
// search stands at that word, with the words before it on the stack.
// True when the search must stop.
static bool pollplaced(searchthread &t) {
  const int16_t depth = t.depth;
  t.depth = static_cast<int16_t>(depth - 1);
  const bool stop = pollstop(t, t.words[depth - 1]);
  t.depth = depth;
  return stop;
}

// The bounds are kept in 32 bits: `most` in 11, its top value standing for
// no limit, and `least` and `interesting` in 10 each.
static constexpr int32_t key_most = 2046;
static constexpr int32_t key_least = 1023;

static int32_t clampedcount(int32_t v) { return v < 0 ? 0 : v > key_least ? key_least : v; }

// Puts `b` in the form the latest leads of n letters are kept under: a
// limit that no completion of n letters can reach is dropped, and one too
// large for the key is relaxed, which only prunes less.  False when no
// completion of n letters can meet `b`, whatever its letters.
static bool tighten(const searchtables &d, wordbounds &b, int n) {
  const int32_t most = d.wordsin[n];
  if (b.most >= most || b.most > key_most) {
    b.most = no_limit;
  }
  b.least = clampedcount(b.least);
  b.interesting = clampedcount(b.interesting);
  if (n == 0) {
    return b.least == 0 && b.interesting == 0;
  }
  if (b.most != no_limit && b.most * d.longest < n) {
    return false;
  }
  const int32_t words = b.most < most ? b.most : most;
  return b.least <= words && b.interesting <= words;
}

static uint32_t boundskey(const wordbounds &b) {
  const uint32_t most = b.most == no_limit ? key_most + 1 : static_cast<uint32_t>(b.most);
  return most | static_cast<uint32_t>(b.least) << 11 | static_cast<uint32_t>(b.interesting) << 21;
}

// The latest lead of `left` over its completions of one word: the latest
// usable word with exactly these letters, an interesting one if asked for.
template <int W> static int32_t onewordlead(const widthtables<W> &s, const counts<W> &left, bool interesting) {
  for (size_t k = slotof(left);; k++) {
    const classslot<W> &slot = s.classes[k & s.classmask];
    if (slot.key.w[0] == 0) {
      return no_lead;
    }
    if (same(slot.key, left)) {
      return interesting ? slot.latestinteresting : slot.latest;
    }
  }
}

// What lead() is asked: whether the latest lead is `from` or later
// (mode_proof), the latest lead itself (mode_latest), or that and the
// holders of the rarest letter, each with its own (mode_holders).
static constexpr int mode_proof = 0;
static constexpr int mode_latest = 1;
static constexpr int mode_holders = 2;

// What a slot knows of a latest lead: a lead found, or a position it
// comes before, kept as a negative number.
static int32_t knownbelow(int32_t from) { return -from - 1; }
static int32_t upperbound(int32_t known) { return -known - 2; }

// Every completion holds a word with the rarest letter left, so only those
// words are tried as its part.  What is asked is only whether the latest
// lead is `from` or later: whether some completion uses no word before
// `from`.  The holders come the latest first, so only those from `from`
// on are tried, and the first completion found answers; a set of letters
// that most completions fit is settled at once, where working out its
// latest lead would try nearly every holder.  A slot keeps what the last
// search of its letters found: that the latest lead is a position or
// later, or that it comes before one.  Each word also uses up one of the
// words the bounds allow, and the interesting ones one of those they ask
// for.  Returns a lead of `from` or later (the lowest position of a
// completion) when there is one, and a position before `from` when there
// is none.
//
// mode_latest: the latest lead itself when it is `from` or later, or up to
// `cap` when that is enough.  After a completion is found, the search goes
// on for one with a later lead, from the same holder (whose rest may have
// one) and then the holders after it.  mode_holders, for a level about to
// be walked: besides, each holder from `from` on with its own latest lead
// (findholders()).
template <int W, bool LIMITED, int MODE>
static int32_t lead(searchthread &t, const counts<W> &left, int n, wordbounds b, int32_t from, int32_t cap,
                    leadholders<W> *held) {
  constexpr bool EXACT = MODE != mode_proof;
  const searchtables &d = *t.tables;
  const widthtables<W> &s = d.width<W>();
  const widthown<W> &o = t.own<W>();
  uint32_t key = 0;
  if constexpr (LIMITED) {
    if (!tighten(d, b, n)) {
      return no_lead;
    }
    if (n != 0 && b.most == 1 && s.classes != nullptr) {
      return onewordlead(s, left, b.interesting > 0);
    }
    // No split into two words at all: only the one word, when that is allowed.
    if (b.most == 2 && s.classes != nullptr && !maybetwowords<W>(t, left, n)) {
      return n <= d.longest && b.least <= 1 && b.interesting <= 1 ? onewordlead(s, left, b.interesting > 0) : no_lead;
    }
    key = boundskey(b);
  }
  // Without limits neither n nor the bounds are needed, and leaving them
  // unused lets the compiler drop them from the recursion.
  if (LIMITED ? n == 0 : same(left, s.guards)) {
    return any_lead;
  }
  leadslot<W> *const slot = o.leads != nullptr ? &o.leads[slotof(left) & o.leadmask] : nullptr;
  // What the slot knows: no lead from `from` on settles it; a lead found
  // settles it too, unless the latest lead itself is asked for, which then
  // lies at that lead or later.
  const int32_t asked = from;
  int32_t found = no_lead;
  if (slot != nullptr && (!LIMITED || slot->bounds == key) && same(slot->key, left)) {
    if (slot->known >= 0 ? slot->known >= from : upperbound(slot->known) < from) {
      if (!EXACT || slot->known < 0 || slot->known >= cap) {
        return slot->known >= 0 ? slot->known : upperbound(slot->known);
      }
      if constexpr (MODE == mode_latest) {
        found = slot->known;
        from = found + 1;
      }
    }
  }
  // On a long phrase this can take long, so it looks at the keys too.
  if (pollplaced(t)) {
    return any_lead;
  }
  // A word too short leaves more letters than the words still allowed can
  // take, and one too long too few for the words still required: only the
  // holders with lo to hi - 1 letters can be part of a completion.
  int lo = 0;
  int hi = longest_word + 1;
  if constexpr (LIMITED) {
    const int shortest = b.most == no_limit ? 0 : n - d.longest * (b.most - 1);
    const int longest = b.least > 1 ? n - d.shortest * (b.least - 1) : longest_word;
    lo = shortest > 0 ? shortest : 0;
    hi = longest < longest_word ? longest + 1 : longest_word + 1;
  }
  // The letter with the fewest of them.
  int letter = -1;
  int32_t fewest = 0;
  uint32_t present = 0;
  for (int k = 0; k < W; k++) {
    uint64_t need = ((left.w[k] ^ s.guards.w[k]) + s.fill.w[k]) & s.guards.w[k];
    while (need != 0) {
      const int c = s.letterof[k][std::countr_zero(need)];
      need &= need - 1;
      present |= uint32_t{1} << c;
      if constexpr (LIMITED) {
        const int32_t holders = s.shorter[c][hi] - s.shorter[c][lo];
        if (letter < 0 || holders < fewest) {
          letter = c;
          fewest = holders;
        }
      } else if (letter < 0 || s.holders[c] < s.holders[letter]) {
        letter = c;
      }
    }
  }
  if constexpr (MODE == mode_holders) {
    held->count = 0;
  }
  const int32_t first = LIMITED ? s.shorter[letter][lo] : 0;
  const int32_t count = LIMITED ? s.shorter[letter][hi] : s.holders[letter];
  const entry<W> *const holding = s.holding[letter];
  const uint64_t *bits = s.holdingbits[letter] + static_cast<size_t>(first / 64) * 26;
  // Most words fail for a letter that is not left at all: 64 at a time,
  // the words that hold none of the missing letters.
  const uint32_t missing = s.phraseletters & ~present;
  for (int32_t base = first - first % 64; base < count; base += 64, bits += 26) {
    uint64_t spoilt = 0;
    for (uint32_t m = missing; m != 0; m &= m - 1) {
      spoilt |= bits[std::countr_zero(m)];
    }
    const int32_t inblock = count - base < 64 ? count - base : 64;
    uint64_t candidates = ~spoilt & (inblock == 64 ? ~uint64_t{0} : (uint64_t{1} << inblock) - 1);
    if (LIMITED && base < first) {
      candidates &= ~uint64_t{0} << (first - base);
    }
    for (; candidates != 0; candidates &= candidates - 1) {
      const entry<W> &w = holding[base + std::countr_zero(candidates)];
      // The latest first: no later word comes at `from` or later.
      if (w.id < from) {
        base = count;
        break;
      }
      if (fits(left, w.v, s.guards)) {
        // Of more letters than a word has, within two words: two words
        // exactly, which the filter may rule out without a call.
        if (LIMITED && b.most == 3 && n - w.len > d.longest && notwowords(o, minus(left, w.v), n - w.len)) {
          continue;
        }
        if constexpr (MODE == mode_holders) {
          if (held->count == held->room) {
            held->count = -1;
            return any_lead;
          }
          const int32_t rest = lead<W, LIMITED, mode_latest>(t, minus(left, w.v), LIMITED ? n - w.len : 0,
                                                             LIMITED ? afterword(b, w.interesting) : b, asked,
                                                             w.id + NO_DUPES, nullptr);
          if (t.stopped) {
            return any_lead;
          }
          held->at[held->count++] = {minus(left, w.v), w.id, rest >= asked ? rest : no_lead};
          const int32_t via = rest < w.id ? rest : w.id;
          if (rest >= asked && via > found) {
            found = via;
          }
          continue;
        }
        bool settled = false;
        for (;;) {
          const int32_t rest = lead<W, LIMITED, mode_proof>(t, minus(left, w.v), LIMITED ? n - w.len : 0,
                                                       LIMITED ? afterword(b, w.interesting) : b, from, any_lead, nullptr);
          if (t.stopped) {
            return any_lead;
          }
          if (rest < from) {
            break;
          }
          found = rest < w.id ? rest : w.id;
          // No later holder leads anything after this word itself.
          settled = !EXACT || found == w.id || found >= cap;
          if (settled) {
            break;
          }
          from = found + 1;
        }
        if (settled) {
          base = count;
          break;
        }
      }
    }
  }
  if (slot != nullptr) {
    slot->key = left;
    slot->known = found >= asked ? found : knownbelow(asked);
    if constexpr (LIMITED) {
      slot->bounds = key;
    }
  }
  return found >= asked ? found : asked - 1;
}

template <int W, bool LIMITED>
int32_t findlead(searchthread &t, const counts<W> &left, int n, wordbounds b, int32_t from) {
  return lead<W, LIMITED, mode_proof>(t, left, n, b, from, any_lead, nullptr);
}

template <int W, bool LIMITED>
int32_t findholders(searchthread &t, const counts<W> &left, int n, wordbounds b, int32_t from, leadholders<W> &held) {
  held.count = -1;
  if (held.room == 0) {
    return lead<W, LIMITED, mode_latest>(t, left, n, b, from, any_lead, nullptr);
  }
  const int32_t latest = lead<W, LIMITED, mode_holders>(t, left, n, b, from, any_lead, &held);
  if (held.count < 0 && !t.stopped) {
    return lead<W, LIMITED, mode_latest>(t, left, n, b, from, any_lead, nullptr);
  }
  return latest;
}

// One instance for each packed width, with limits and without.
template int32_t findlead<1, false>(searchthread &, const counts<1> &, int, wordbounds, int32_t);
template int32_t findlead<1, true>(searchthread &, const counts<1> &, int, wordbounds, int32_t);
template int32_t findlead<2, false>(searchthread &, const counts<2> &, int, wordbounds, int32_t);
template int32_t findlead<2, true>(searchthread &, const counts<2> &, int, wordbounds, int32_t);
template int32_t findlead<4, false>(searchthread &, const counts<4> &, int, wordbounds, int32_t);
template int32_t findlead<4, true>(searchthread &, const counts<4> &, int, wordbounds, int32_t);
template int32_t findlead<7, false>(searchthread &, const counts<7> &, int, wordbounds, int32_t);
template int32_t findlead<7, true>(searchthread &, const counts<7> &, int, wordbounds, int32_t);
template int32_t findholders<1, false>(searchthread &, const counts<1> &, int, wordbounds, int32_t, leadholders<1> &);
template int32_t findholders<1, true>(searchthread &, const counts<1> &, int, wordbounds, int32_t, leadholders<1> &);
template int32_t findholders<2, false>(searchthread &, const counts<2> &, int, wordbounds, int32_t, leadholders<2> &);
template int32_t findholders<2, true>(searchthread &, const counts<2> &, int, wordbounds, int32_t, leadholders<2> &);
template int32_t findholders<4, false>(searchthread &, const counts<4> &, int, wordbounds, int32_t, leadholders<4> &);
template int32_t findholders<4, true>(searchthread &, const counts<4> &, int, wordbounds, int32_t, leadholders<4> &);
template int32_t findholders<7, false>(searchthread &, const counts<7> &, int, wordbounds, int32_t, leadholders<7> &);
template int32_t findholders<7, true>(searchthread &, const counts<7> &, int, wordbounds, int32_t, leadholders<7> &);
