// The sets of letters that two usable words make together, as a filter:
// in a run of few words, most of the work is proving that sets of ten
// letters or more cannot be split into the two words still allowed, and
// nearly all of them cannot be split into any two words at all.  One
// look-up in a bit table of every two-word sum proves that; a set that
// passes it (a true sum, or now and then a false one) goes on to the full
// proof.  A thread builds its table once its two-word proofs have cost
// about as much as the building will.
#include "search/deep.h"

#include <cstdlib>

// Two bits for every pair of words that fit the phrase together, within
// DEEPPAIRBYTES: a pair's sum is often another's, so that is about four
// bits a sum, and one set in ten or fewer passes falsely.  A small table
// pays more than a sparse one: it stays in the caches.  At more than one
// sum for every four bits the table is given up and the proofs go on as
// before.
size_t DEEPPAIRBYTES = size_t{4} << 20;
size_t DEEPPAIRSHARE = 32;
static constexpr uint64_t bits_per_pair = 2;
static constexpr uint64_t bits_per_sum = 4;

template <int W> void prepareclasslist(widthtables<W> &s) {
  std::free(s.classlist);
  s.classlist = nullptr;
  s.classcount = 0;
  if (s.classes == nullptr) {
    return;
  }
  // By length, so that the pairs of the lengths asked for are ranges.
  size_t start[longest_word + 2] = {};
  for (size_t k = 0; k <= s.classmask; k++) {
    if (s.classes[k].key.w[0] != 0) {
      start[s.all[s.classes[k].latest].len + 1]++;
    }
  }
  for (int len = 1; len <= longest_word + 1; len++) {
    start[len] += start[len - 1];
  }
  s.classcount = start[longest_word + 1];
  for (int len = 0; len <= longest_word + 1; len++) {
    s.classstart[len] = start[len];
  }
  s.classlist = static_cast<counts<W> *>(std::malloc((s.classcount == 0 ? 1 : s.classcount) * sizeof(counts<W>)));
  if (s.classlist == nullptr) {
    s.classcount = 0;
    return;
  }
  for (size_t k = 0; k <= s.classmask; k++) {
    if (s.classes[k].key.w[0] != 0) {
      counts<W> &c = s.classlist[start[s.all[s.classes[k].latest].len]++];
      for (int j = 0; j < W; j++) {
        c.w[j] = s.classes[k].key.w[j] & ~s.guards.w[j];
      }
    }
  }
}

template <int W> uint64_t twowordswait(const widthtables<W> &s) {
  const uint64_t n = s.classcount;
  return n * (n + 1) / 2 / (DEEPPAIRSHARE == 0 ? 1 : DEEPPAIRSHARE);
}

// Calls `job` with the sum, guards set, of every two classes of usable
// words that fit the phrase together and whose lengths add up to a size
// of `sizes`, until it returns false; false then.
template <int W, typename F> static bool forpairs(const widthtables<W> &s, uint64_t sizes, F &&job) {
  const counts<W> *const list = s.classlist;
  for (int la = 1; la <= longest_word; la++) {
    for (size_t a = s.classstart[la]; a < s.classstart[la + 1]; a++) {
      const counts<W> rest = minus(s.phrase, list[a]);
      for (int lb = la; lb <= longest_word; lb++) {
        if (((sizes >> (la + lb)) & 1u) == 0) {
          continue;
        }
        for (size_t b = lb == la ? a : s.classstart[lb]; b < s.classstart[lb + 1]; b++) {
          if (!fits(rest, list[b], s.guards)) {
            continue;
          }
          counts<W> key;
          for (int j = 0; j < W; j++) {
            key.w[j] = list[a].w[j] + list[b].w[j] + s.guards.w[j];
          }
          if (!job(key)) {
            return false;
          }
        }
      }
    }
  }
  return true;
}

// Builds the thread's table from every two classes of usable words whose
// letters fit the phrase together; false when it would hold too many sums
// or memory ran out, and the thread then does without it.
template <int W> static bool buildtwowords(const widthtables<W> &s, widthown<W> &o) {
  if (s.classlist == nullptr) {
    return false;
  }
  // The pairs first, which bound the sums: a table not much larger than
  // they need stays in the caches.
  uint64_t pairs = 0;
  forpairs(s, o.twowordsasked, [&](const counts<W> &) { pairs++; return true; });
  size_t words = 1;
  while (words * 64 < pairs * bits_per_pair && words * 2 * sizeof(uint64_t) <= DEEPPAIRBYTES) {
    words *= 2;
  }
  if (words * sizeof(uint64_t) > DEEPPAIRBYTES) {
    return false;
  }
  uint64_t *const table = static_cast<uint64_t *>(std::calloc(words, sizeof(uint64_t)));
  if (table == nullptr) {
    return false;
  }
  const size_t mask = words - 1;
  const uint64_t room = words * 64 / bits_per_sum;
  uint64_t sums = 0;
  const bool fitted = forpairs(s, o.twowordsasked, [&](const counts<W> &key) {
    const sumbits at = sumbitsof(key, mask);
    // A sum that sets no new bit is most likely one seen before.
    sums += (table[at.word] & at.bits) != at.bits ? 1 : 0;
    table[at.word] |= at.bits;
    return sums <= room;
  });
  if (!fitted) {
    std::free(table);
    return false;
  }
  o.twowords = table;
  o.twowordsmask = mask;
  return true;
}

template <int W> void buildtwowordsnow(searchthread &t) {
  widthown<W> &o = t.own<W>();
  const widthtables<W> &s = t.tables->width<W>();
  std::free(o.twowords);
  o.twowords = nullptr;
  o.twowordsizes = 0;
  if (!buildtwowords(s, o)) {
    o.twowordsgivenup = true;
    return;
  }
  o.twowordsizes = o.twowordsasked;
  o.twowordswait = twowordswait(s);
}

// One instance for each packed width.
template void prepareclasslist<1>(widthtables<1> &);
template void prepareclasslist<2>(widthtables<2> &);
template void prepareclasslist<4>(widthtables<4> &);
template void prepareclasslist<7>(widthtables<7> &);
template uint64_t twowordswait<1>(const widthtables<1> &);
template uint64_t twowordswait<2>(const widthtables<2> &);
template uint64_t twowordswait<4>(const widthtables<4> &);
template uint64_t twowordswait<7>(const widthtables<7> &);
template void buildtwowordsnow<1>(searchthread &);
template void buildtwowordsnow<2>(searchthread &);
template void buildtwowordsnow<4>(searchthread &);
template void buildtwowordsnow<7>(searchthread &);
