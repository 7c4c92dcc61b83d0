// The whole search: on the worker threads that -j asks for, or on this
// thread alone.
#include "threads/threads.h"

#include <thread>

#include "dictionary/dictionary.h"
#include "search/search.h"
#include "settings/settings.h"
#include "threads/pool.h"

void anagrams(int32_t index, int16_t endlen) {
  int32_t first = 0;
  int32_t last = 0;
  if (beginsearch(index, endlen, &first, &last)) {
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
    startprogress(first, last);
    if (threads <= 1 || !writeinorder(threads, first, last)) {
      searchleading(first, last);
    }
    endprogress();
  }
  finishdeep();
}
