// The sets of letters that two usable words make together, as a filter:
// in a run of few words, most of the work is proving that sets of ten
// letters or more cannot be split into the two words still allowed, and
// nearly all of them cannot be split into any two words at all.  One
// look-up in a bit table of every two-word sum proves that; a set that
// passes it (a true sum, or now and then a false one) goes on to the full
// proof.  The run has one table, which one thread builds once the two-word
// proofs of all threads have cost about as much as the building will.
#include "search/deep.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

// Two bits for every pair of words that fit the phrase together, within
// DEEPPAIRBYTES (one table for the run, whatever the threads): a pair's sum is often another's, so that is about four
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

// The filter of every two classes of usable words whose letters fit the
// phrase together and make a size of `sizes`; null when it would hold too
// many sums or memory ran out, and the threads then do without it.
template <int W> static twowordfilter *buildtwowords(const widthtables<W> &s, uint64_t sizes) {
  if (s.classlist == nullptr) {
    return nullptr;
  }
  // The pairs first, which bound the sums: a table not much larger than
  // they need stays in the caches.
  uint64_t pairs = 0;
  forpairs(s, sizes, [&](const counts<W> &) { pairs++; return true; });
  size_t words = 1;
  while (words * 64 < pairs * bits_per_pair && words * 2 * sizeof(uint64_t) <= DEEPPAIRBYTES) {
    words *= 2;
  }
  if (words * sizeof(uint64_t) > DEEPPAIRBYTES) {
    return nullptr;
  }
  twowordfilter *const f = static_cast<twowordfilter *>(std::malloc(sizeof(twowordfilter)));
  uint64_t *const table = static_cast<uint64_t *>(std::calloc(words, sizeof(uint64_t)));
  if (f == nullptr || table == nullptr) {
    std::free(f);
    std::free(table);
    return nullptr;
  }
  const size_t mask = words - 1;
  const uint64_t room = words * 64 / bits_per_sum;
  uint64_t sums = 0;
  const bool fitted = forpairs(s, sizes, [&](const counts<W> &key) {
    const sumbits at = sumbitsof(key, mask);
    // A sum that sets no new bit is most likely one seen before.
    sums += (table[at.word] & at.bits) != at.bits ? 1 : 0;
    table[at.word] |= at.bits;
    return sums <= room;
  });
  if (!fitted) {
    std::free(f);
    std::free(table);
    return nullptr;
  }
  *f = {table, mask, sizes, 1};
  return f;
}

// Under the lock: one holder fewer of `f`, which is freed with the last.
static void letgo(twowordfilter *f) {
  if (f != nullptr && --f->holders == 0) {
    std::free(f->table);
    std::free(f);
  }
}

void releasetwowords(sharedstore &store, twowordfilter *&held) {
  if (held == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> hold(store.twowords.lock);
  letgo(held);
  held = nullptr;
}

// The thread lets go of the filter it holds and takes the latest, copying
// what a look-up needs.
template <int W> static void takelatest(twowordshare &share, widthown<W> &o) {
  const std::lock_guard<std::mutex> hold(share.lock);
  twowordfilter *const latest = std::atomic_ref<twowordfilter *>(share.latest).load(std::memory_order_relaxed);
  if (latest == o.twowordsheld) {
    return;
  }
  if (latest != nullptr) {
    latest->holders++;
  }
  letgo(o.twowordsheld);
  o.twowordsheld = latest;
  o.twowords = latest != nullptr ? latest->table : nullptr;
  o.twowordsmask = latest != nullptr ? latest->mask : 0;
  o.twowordsizes = latest != nullptr ? latest->sizes : 0;
}

// The proofs a thread takes from the run's count at a time: few enough
// that the filter comes about when it would with one thread, enough that
// the threads seldom write the count.
static constexpr uint64_t proofs_taken = 1024;

template <int W> void lacktwowords(searchthread &t, uint64_t size) {
  widthown<W> &o = t.own<W>();
  twowordshare &share = t.store->twowords;
  std::atomic_ref<uint64_t> asked(share.asked);
  if ((o.twowordsasked & ~asked.load(std::memory_order_relaxed)) != 0) {
    asked.fetch_or(o.twowordsasked, std::memory_order_relaxed);
  }
  if (std::atomic_ref<twowordfilter *>(share.latest).load(std::memory_order_acquire) != o.twowordsheld) {
    takelatest(share, o);
    if ((o.twowordsizes & size) != 0) {
      return;
    }
  }
  if (std::atomic_ref<int32_t>(share.givenup).load(std::memory_order_relaxed) != 0) {
    o.twowordswait = UINT64_MAX;
    return;
  }
  // This proof is the first of those it takes.
  std::atomic_ref<uint64_t> wait(share.wait);
  uint64_t left = wait.load(std::memory_order_relaxed);
  while (left != 0 && !wait.compare_exchange_weak(left, left - (left < proofs_taken ? left : proofs_taken),
                                                  std::memory_order_relaxed)) {
  }
  if (left != 0) {
    o.twowordswait = (left < proofs_taken ? left : proofs_taken) - 1;
    return;
  }
  // None left: this thread builds it, unless another does already.
  std::atomic_ref<int32_t> building(share.building);
  int32_t idle = 0;
  if (!building.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
    o.twowordswait = proofs_taken;
    return;
  }
  const widthtables<W> &s = t.tables->width<W>();
  twowordfilter *const built = buildtwowords(s, asked.load(std::memory_order_relaxed) | o.twowordsasked);
  {
    const std::lock_guard<std::mutex> hold(share.lock);
    std::atomic_ref<twowordfilter *> latest(share.latest);
    twowordfilter *const replaced = latest.load(std::memory_order_relaxed);
    latest.store(built, std::memory_order_release);
    letgo(replaced);
    if (built == nullptr) {
      std::atomic_ref<int32_t>(share.givenup).store(1, std::memory_order_relaxed);
    }
  }
  wait.store(twowordswait(s), std::memory_order_relaxed);
  building.store(0, std::memory_order_release);
  takelatest(share, o);
  o.twowordswait = built == nullptr ? UINT64_MAX : 0;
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
template void lacktwowords<1>(searchthread &, uint64_t);
template void lacktwowords<2>(searchthread &, uint64_t);
template void lacktwowords<4>(searchthread &, uint64_t);
template void lacktwowords<7>(searchthread &, uint64_t);
