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
#include <bit>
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
// of `sizes`, the first of them among the classes from..to - 1 of the
// list, until it returns false; false then.
template <int W, typename F>
static bool forpairs(const widthtables<W> &s, uint64_t sizes, size_t from, size_t to, F &&job) {
  const counts<W> *const list = s.classlist;
  for (int la = 1; la <= longest_word; la++) {
    const size_t first = s.classstart[la] > from ? s.classstart[la] : from;
    const size_t end = s.classstart[la + 1] < to ? s.classstart[la + 1] : to;
    for (size_t a = first; a < end; a++) {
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

// A build is cut into parts of this many classes, each the first word of
// its pairs: enough parts for every worker to take some.
static constexpr size_t part_classes = 64;

// The ticket of a build (see twowordshare): the phase in the top two bits,
// the parts in the next 30, the next part to take in the low 32.
static constexpr uint64_t phase_counting = 1;
static constexpr uint64_t phase_filling = 2;
static uint64_t ticketof(uint64_t phase, uint64_t parts) { return phase << 62 | parts << 32; }

// Opens `phase` of the build, its parts done none.
static void openphase(twowordshare &share, uint64_t phase, uint64_t parts) {
  std::atomic_ref<uint32_t>(share.done).store(0, std::memory_order_relaxed);
  std::atomic_ref<uint64_t>(share.ticket).store(ticketof(phase, parts), std::memory_order_release);
}

// Counts the pairs of part `part`.
template <int W> static void countpart(const widthtables<W> &s, twowordshare &share, uint64_t part) {
  uint64_t pairs = 0;
  forpairs(s, share.sizes, part * part_classes, (part + 1) * part_classes, [&](const counts<W> &) {
    pairs++;
    return true;
  });
  std::atomic_ref<uint64_t>(share.pairs).fetch_add(pairs, std::memory_order_relaxed);
}

// A filter or a sheet, empty, with a table of `words` words, all zero;
// null when memory ran out.
template <typename T> static T *withtable(size_t words) {
  T *const t = static_cast<T *>(std::malloc(sizeof(T)));
  uint64_t *const table = static_cast<uint64_t *>(std::calloc(words, sizeof(uint64_t)));
  if (t == nullptr || table == nullptr) {
    std::free(t);
    std::free(table);
    return nullptr;
  }
  *t = {};
  t->table = table;
  return t;
}

// Puts the sums of part `part` into `table`, a table that only this
// thread writes, counting in `sums` those that set a new bit there; false
// once they are more than the filter has room for.
template <int W>
static bool fillpart(const widthtables<W> &s, const twowordshare &share, uint64_t part, uint64_t *table, uint64_t &sums) {
  const size_t mask = share.filling->mask;
  const uint64_t room = share.room;
  return forpairs(s, share.sizes, part * part_classes, (part + 1) * part_classes, [&](const counts<W> &key) {
    const sumbits at = sumbitsof(key, mask);
    // A sum that sets no new bit is most likely one seen before.
    sums += (table[at.word] & at.bits) != at.bits ? 1 : 0;
    table[at.word] |= at.bits;
    return sums <= room;
  });
}

// The table a thread fills its parts in: the filter's own for the first
// thread to fill one, so that one thread alone builds the filter as it
// is; a sheet of the same size for each other one, which keeps the
// threads from writing the same cache lines, and which is put into the
// filter when the last part is done.  Null when memory ran out.
static uint64_t *tabletofill(twowordshare &share) {
  int32_t none = 0;
  if (std::atomic_ref<int32_t>(share.ownfiller).compare_exchange_strong(none, 1, std::memory_order_relaxed)) {
    return share.filling->table;
  }
  twowordsheet *const sheet = withtable<twowordsheet>(share.filling->mask + 1);
  if (sheet == nullptr) {
    return nullptr;
  }
  const std::lock_guard<std::mutex> hold(share.lock);
  sheet->next = share.sheets;
  share.sheets = sheet;
  return sheet->table;
}

// Puts every sheet into the filter and frees it; false when the filter
// was filled on sheets and is then too full: more than two bits in five
// set, about what its room of sums sets.
static bool mergesheets(twowordshare &share) {
  twowordfilter &f = *share.filling;
  const size_t words = f.mask + 1;
  twowordsheet *sheet = share.sheets;
  if (sheet == nullptr) {
    return true;
  }
  share.sheets = nullptr;
  while (sheet != nullptr) {
    for (size_t k = 0; k < words; k++) {
      f.table[k] |= sheet->table[k];
    }
    twowordsheet *const next = sheet->next;
    std::free(sheet->table);
    std::free(sheet);
    sheet = next;
  }
  uint64_t set = 0;
  for (size_t k = 0; k < words; k++) {
    set += static_cast<uint64_t>(std::popcount(f.table[k]));
  }
  return set * 5 <= words * 64 * 2;
}

// The table of the pairs counted: null when it would hold too many sums
// or memory ran out.
static twowordfilter *newfilter(twowordshare &share) {
  const uint64_t pairs = std::atomic_ref<uint64_t>(share.pairs).load(std::memory_order_relaxed);
  size_t words = 1;
  while (words * 64 < pairs * bits_per_pair && words * 2 * sizeof(uint64_t) <= DEEPPAIRBYTES) {
    words *= 2;
  }
  if (words * sizeof(uint64_t) > DEEPPAIRBYTES) {
    return nullptr;
  }
  twowordfilter *const f = withtable<twowordfilter>(words);
  if (f == nullptr) {
    return nullptr;
  }
  f->mask = words - 1;
  f->sizes = share.sizes;
  f->holders = 1;
  share.room = words * 64 / bits_per_sum;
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

// Ends the build: publishes `built` (null: the filter is given up) as
// the latest, and starts the wait for the next.
template <int W> static void publish(const widthtables<W> &s, twowordshare &share, twowordfilter *built) {
  {
    const std::lock_guard<std::mutex> hold(share.lock);
    std::atomic_ref<twowordfilter *>(share.latest).store(built, std::memory_order_release);
    if (built == nullptr) {
      std::atomic_ref<int32_t>(share.givenup).store(1, std::memory_order_relaxed);
    }
  }
  std::atomic_ref<uint64_t>(share.wait).store(twowordswait(s), std::memory_order_relaxed);
  std::atomic_ref<uint64_t>(share.ticket).store(0, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(share.building).store(0, std::memory_order_release);
}

// Takes parts of the build under way until none is left to take.  The
// thread that finishes the last part of a phase opens the next, or
// publishes the filter.
template <int W> static void buildparts(const widthtables<W> &s, twowordshare &share) {
  std::atomic_ref<uint64_t> ticket(share.ticket);
  std::atomic_ref<int32_t> overfull(share.overfull);
  // The table this thread fills its parts in, and the sums that set a
  // new bit there.
  uint64_t *table = nullptr;
  uint64_t sums = 0;
  for (;;) {
    const uint64_t taken = ticket.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t phase = taken >> 62;
    const uint64_t parts = (taken >> 32) & ((uint64_t{1} << 30) - 1);
    const uint64_t part = taken & 0xFFFFFFFFu;
    if (phase == 0 || part >= parts) {
      return;
    }
    if (phase == phase_counting) {
      countpart(s, share, part);
    } else if (overfull.load(std::memory_order_relaxed) == 0) {
      table = table != nullptr ? table : tabletofill(share);
      if (table == nullptr || !fillpart(s, share, part, table, sums)) {
        overfull.store(1, std::memory_order_relaxed);
      }
    }
    if (std::atomic_ref<uint32_t>(share.done).fetch_add(1, std::memory_order_acq_rel) + 1 < parts) {
      continue;
    }
    if (phase == phase_filling) {
      twowordfilter *built = share.filling;
      if (!mergesheets(share) || overfull.load(std::memory_order_relaxed) != 0) {
        std::free(built->table);
        std::free(built);
        built = nullptr;
      }
      publish(s, share, built);
      return;
    }
    share.filling = newfilter(share);
    if (share.filling == nullptr) {
      publish<W>(s, share, nullptr);
      return;
    }
    openphase(share, phase_filling, parts);
  }
}

// Starts a build with the sizes `sizes`, on a thread that has set
// `building`.
template <int W> static void startbuild(const widthtables<W> &s, twowordshare &share, uint64_t sizes) {
  if (s.classlist == nullptr) {
    publish<W>(s, share, nullptr);
    return;
  }
  share.sizes = sizes;
  share.filling = nullptr;
  std::atomic_ref<uint64_t>(share.pairs).store(0, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(share.ownfiller).store(0, std::memory_order_relaxed);
  std::atomic_ref<int32_t>(share.overfull).store(0, std::memory_order_relaxed);
  openphase(share, phase_counting, (s.classcount + part_classes - 1) / part_classes);
}

// The proofs a thread takes from the run's count at a time: few enough
// that the filter comes about when it would with one thread, enough that
// the threads seldom write the count.
static constexpr uint64_t proofs_taken = 1024;

template <int W> void lacktwowords(searchthread &t, uint64_t size) {
  widthown<W> &o = t.own<W>();
  const widthtables<W> &s = t.tables->width<W>();
  twowordshare &share = t.store->twowords;
  std::atomic_ref<uint64_t> asked(share.asked);
  if ((o.twowordsasked & ~asked.load(std::memory_order_relaxed)) != 0) {
    asked.fetch_or(o.twowordsasked, std::memory_order_relaxed);
  }
  std::atomic_ref<twowordfilter *> latest(share.latest);
  if (latest.load(std::memory_order_acquire) != o.twowordsheld) {
    takelatest(share, o);
    if ((o.twowordsizes & size) != 0) {
      return;
    }
  }
  if (std::atomic_ref<int32_t>(share.givenup).load(std::memory_order_relaxed) != 0) {
    o.twowordswait = UINT64_MAX;
    return;
  }
  std::atomic_ref<int32_t> building(share.building);
  if (building.load(std::memory_order_acquire) == 0) {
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
    // None left: this thread starts the build, unless another has.  The
    // filter it replaces is no longer the latest, so that it is freed as
    // soon as no thread holds it: with one thread, before the new one
    // takes its room.
    int32_t idle = 0;
    if (building.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
      {
        const std::lock_guard<std::mutex> hold(share.lock);
        letgo(latest.load(std::memory_order_relaxed));
        latest.store(nullptr, std::memory_order_release);
      }
      takelatest(share, o);
      startbuild(s, share, asked.load(std::memory_order_relaxed) | o.twowordsasked);
    }
  }
  // A build is under way: the thread helps with it, then goes on with
  // what it holds, or with the filter when the build is over.
  buildparts(s, share);
  if (latest.load(std::memory_order_acquire) != o.twowordsheld) {
    takelatest(share, o);
  }
  o.twowordswait = o.twowordsheld == nullptr && std::atomic_ref<int32_t>(share.givenup).load(std::memory_order_relaxed) != 0
                       ? UINT64_MAX
                       : (o.twowordsizes & size) != 0 ? 0 : proofs_taken;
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
