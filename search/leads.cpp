// The latest-lead pruning: for a set of letters left, the latest position
// at which any of its completions can start, so that a level is entered
// only when it can be completed from where it may start.
#include "search/deep.h"

#include <bit>

#include "dictionary/dictionary.h"

// A look at the keys from inside the work for the word last placed: the
// search stands at that word, with the words before it on the stack.
// True when the search must stop.
static bool pollplaced() {
  const int16_t depth = WORDARRAYINDEX;
  WORDARRAYINDEX = static_cast<int16_t>(depth - 1);
  const bool stop = pollstop(WORDARRAY[depth - 1]);
  WORDARRAYINDEX = depth;
  return stop;
}

// Every completion holds a word with the rarest letter left, so only those
// words are tried as its part: the latest lead is the best, over them, of
// the word's position and the latest lead of what it leaves.  They are
// tried the latest first, so the first one at or before the best found so
// far ends the search.
template <int W> int32_t latestlead(const counts<W> &left) {
  engine<W> &s = ENGINE<W>;
  if (same(left, s.guards)) {
    return ANYLEAD;
  }
  leadslot<W> *const slot = s.leads != nullptr ? &s.leads[slotof(left) & s.leadmask] : nullptr;
  if (slot != nullptr && same(slot->key, left)) {
    return slot->latest;
  }
  // On a long phrase this can take long, so it looks at the keys too.
  if (pollplaced()) {
    return ANYLEAD;
  }
  int letter = -1;
  uint32_t present = 0;
  for (int k = 0; k < W; k++) {
    uint64_t need = ((left.w[k] ^ s.guards.w[k]) + s.fill.w[k]) & s.guards.w[k];
    while (need != 0) {
      const int c = s.letterof[k][std::countr_zero(need)];
      need &= need - 1;
      present |= uint32_t{1} << c;
      if (letter < 0 || s.holders[c] < s.holders[letter]) {
        letter = c;
      }
    }
  }
  int32_t best = NOLEAD;
  const entry<W> *const holding = s.holding[letter];
  const uint64_t *bits = s.holdingbits[letter];
  const int32_t count = s.holders[letter];
  // Most words fail for a letter that is not left at all: 64 at a time,
  // the words that hold none of the missing letters.
  const uint32_t missing = s.phraseletters & ~present;
  for (int32_t base = 0; base < count; base += 64, bits += 26) {
    uint64_t spoilt = 0;
    for (uint32_t m = missing; m != 0; m &= m - 1) {
      spoilt |= bits[std::countr_zero(m)];
    }
    const int32_t inblock = count - base < 64 ? count - base : 64;
    uint64_t candidates = ~spoilt & (inblock == 64 ? ~uint64_t{0} : (uint64_t{1} << inblock) - 1);
    for (; candidates != 0; candidates &= candidates - 1) {
      const entry<W> &w = holding[base + std::countr_zero(candidates)];
      // The latest first: no later word can lead later than `best`.
      if (w.id <= best) {
        base = count;
        break;
      }
      if (fits(left, w.v, s.guards)) {
        const int32_t rest = latestlead<W>(minus(left, w.v));
        if (DEEPSTOPPED) {
          return ANYLEAD;
        }
        const int32_t lead = rest < w.id ? rest : w.id;
        best = lead > best ? lead : best;
      }
    }
  }
  if (slot != nullptr) {
    slot->key = left;
    slot->latest = best;
  }
  return best;
}

// One instance for each packed width.
template int32_t latestlead<1>(const counts<1> &);
template int32_t latestlead<2>(const counts<2> &);
template int32_t latestlead<4>(const counts<4> &);
template int32_t latestlead<7>(const counts<7> &);
