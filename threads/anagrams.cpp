// The whole search: on the worker threads that -j asks for, or on this
// thread alone.
#include "threads/threads.h"

#include <thread>

#include "dictionary/dictionary.h"
#include "search/search.h"
#include "settings/settings.h"
#include "threads/pool.h"

void anagrams(int32_t index, int16_t endlen) {
  shardcut from{0, 0};
  shardcut to{0, 0};
  if (beginsearch(index, endlen, &from, &to)) {
    int32_t threads = THREADS;
    if (threads == 0) {
      // -j alone or -j0: one worker per online core.
      const unsigned cores = std::thread::hardware_concurrency();
      threads = static_cast<int32_t>(cores > 0 ? cores : 1);
    }
    // A worker writes plain entries into its chunks; the entries with the
    // given words placed back are written by this thread alone.
    if (TAKENOUTCOUNT != 0) {
      threads = 1;
    }
    startprogress(from.lead, to.second > 0 ? to.lead + 1 : to.lead);
    if (threads <= 1) {
      searchleading(from, to);
    } else {
      // The leading words that a --shard piece's ends cut are searched on
      // this thread, the whole ones between them on the workers, which may
      // leave the rest of them to this thread: none could be set up, or
      // all stopped for want of memory.
      const int32_t whole = from.second > 0 ? from.lead + 1 : from.lead;
      if (from.second > 0) {
        searchleading(from, from.lead == to.lead ? to : shardcut{from.lead + 1, 0});
      }
      if (whole < to.lead) {
        searchleading({writeinorder(threads, whole, to.lead), 0}, {to.lead, 0});
      }
      if (to.second > 0 && to.lead >= whole) {
        searchleading({to.lead, 0}, to);
      }
    }
    endprogress();
  }
  finishdeep();
}
