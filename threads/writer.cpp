// The outermost level of -j: the workers search, and this thread writes
// what they found, leading word after leading word in search order, with
// each status line as the word's anagrams begin and the keys answered
// between its chunks, so that the screen and the output read as they do
// with one thread.
#include "threads/pool.h"

#include <chrono>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"

// How long the writer waits for a chunk before it looks at the keys again.
static constexpr std::chrono::milliseconds key_wait{2};

// How long the writer searches alone before it starts the workers: about
// what starting them and setting them up costs, so that a run that ends
// sooner never pays for it, and a long one hardly notices.
static constexpr std::chrono::milliseconds alone_for{10};

// How long the writer waits for the task it writes before the workers of
// later leading words come to help with it: the tasks of a leading word
// with little work end sooner, and the workers go on ahead.
static constexpr std::chrono::milliseconds focus_after{20};

// The words of the last entry written of the leading word being written,
// for the ? key while the writer waits for more: as one thread shows the
// words it tries, -j shows the anagram being written.  Empty before the
// first entry of a leading word.
static std::string lastwords;

// Keeps the words of the entry that ends just before `end` (its newline),
// in the chunk that starts at `begin`.
static void keepwords(const char *begin, const char *end) {
  const char *const newline = end - 1;
  const char *start = newline;
  while (start > begin && start[-1] != '\n') {
    start--;
  }
  // Every word is followed by a blank, and the marks come after the last.
  const char *after = newline;
  while (after > start && after[-1] != ' ') {
    after--;
  }
  lastwords.assign(start, after > start ? static_cast<size_t>(after - 1 - start) : 0);
}

// Answers the keys, with `w` the leading word being written: ? shows the
// words of the last entry written of it, or the word alone before any.
static keyaction pollwriter(const char *w) {
  return pollkey({WORDARRAY, WORDARRAYINDEX}, lastwords.empty() ? w : lastwords.c_str(), true, holdworkers);
}

// Answers the keys after the entries of a chunk up to `end` have been
// written, `begin` the start of the chunk; the words of the last of them
// are looked up only when a key is waiting.
static keyaction keysafter(const char *begin, const char *end) {
  if (kbhit() == 0) {
    progresstick();
    return key_none;
  }
  keepwords(begin, end);
  return pollkey({WORDARRAY, WORDARRAYINDEX}, lastwords.c_str(), true, holdworkers);
}

// Writes one chunk and answers the keys; with columns or the echo, entry
// by entry, the keys between two entries.  Whatever the keys ask for
// applies from the next entry on.
static keyaction writechunk(chunk *c) {
  const char *p = c->bytes();
  const char *const end = p + c->used;
  if (COL_WIDTH == 0 && ECHO_STDERR == 0) {
    // Entries without columns are the very bytes of the output.
    OUT_SO_FAR += c->entries;
    outputblock(p, c->used);
    keepwords(p, end);
    return keysafter(p, end);
  }
  while (p < end) {
    const char *const newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    writeentry(p, static_cast<size_t>(newline - p));
    p = newline + 1;
    const keyaction act = keysafter(c->bytes(), p);
    if (act == key_return || act == key_next_word || INTERRUPTED != 0) {
      return act;
    }
  }
  keepwords(c->bytes(), end);
  return key_none;
}

// Drops what is left of leading word k: its chunks in hand go, its tasks
// stop, and the pieces of it no worker has taken are done with.
static void droplead(int32_t k) {
  POOL.dropbelow.store(k + 1);
  const std::lock_guard<std::mutex> hold(POOL.lock);
  task *t = POOL.chain;
  for (; t != nullptr && t->lead <= k; t = t->next) {
    while (t->head != nullptr) {
      chunk *const c = t->head;
      t->head = c->next;
      releasechunk(c);
    }
    t->tail = nullptr;
    t->queued = 0;
    if (!t->started) {
      t->started = true;
      t->finished = true;
      POOL.spare--;
    }
  }
  POOL.chain = t;
  POOL.current = nullptr;
  POOL.workers.notify_all();
}

// How the writing of one leading word ended, or lead_on while it goes on.
// lead_alone: every worker stopped for want of memory before it was all
// written, and none is left to come; this thread is to finish it.
enum leadend { lead_done, lead_skipped, lead_stop, lead_alone, lead_on };

// The end that a key (Q) or an interrupt asks for.
static bool ends(keyaction act) { return act == key_return || INTERRUPTED != 0; }

// What a key asks of the writing of leading word k: to stop, to skip the
// rest of the word (dropped here), or to go on.
static leadend afterkey(keyaction act, int32_t k, std::unique_lock<std::mutex> &hold) {
  if (ends(act)) {
    return lead_stop;
  }
  if (act == key_next_word) {
    hold.unlock();
    droplead(k);
    return lead_skipped;
  }
  return lead_on;
}

// The writer no longer waits for the task it writes: the idle workers,
// which took up only the leading word being written, may take up others
// again.  Called with the lock held.
static void stopwaiting() {
  if (POOL.waiting.exchange(false, std::memory_order_relaxed) && POOL.hungry.load(std::memory_order_relaxed) > 0) {
    POOL.idlers.notify_all();
  }
}

// Waits a little for the workers, then answers the keys.
static keyaction waitandpoll(std::unique_lock<std::mutex> &hold, const char *w) {
  POOL.writer.wait_for(hold, key_wait);
  hold.unlock();
  const keyaction act = pollwriter(w);
  hold.lock();
  return act;
}

// The progress line's place inside leading word k: where a worker stood
// (packplace()), when known.
static void showplace(int32_t k, uint64_t place) {
  if (place != 0) {
    progressat(k, placeof(place), countof(place));
  }
}

// Takes the first chunk of task t, writes it with the lock let go, and
// gives it back; what a key pressed meanwhile asks.  Called with the lock
// held, through `hold`.
static keyaction writefirstchunk(task *t, std::unique_lock<std::mutex> &hold) {
  chunk *const c = t->head;
  t->head = c->next;
  if (t->head == nullptr) {
    t->tail = nullptr;
  }
  t->queued--;
  hold.unlock();
  const keyaction act = writechunk(c);
  hold.lock();
  releasechunk(c);
  return act;
}

// Writes the anagrams of leading word k (the word w), task after task.
static leadend writelead(int32_t k, const char *w) {
  std::unique_lock<std::mutex> hold(POOL.lock);
  task *t = nullptr;
  for (;;) {
    t = POOL.chain;
    while (t != nullptr && t->lead < k) {
      t = t->next;
    }
    if (t != nullptr && t->lead == k) {
      break;
    }
    if (workersgone()) {
      return lead_alone;
    }
    // No worker has taken the word up yet.
    const leadend e = afterkey(waitandpoll(hold, w), k, hold);
    if (e != lead_on) {
      return e;
    }
  }
  POOL.chain = t;
  POOL.current = t;
  POOL.workers.notify_all();
  // Since when the writer has waited for the task it writes.
  std::chrono::steady_clock::time_point since{};
  bool waited = false;
  for (;;) {
    keyaction act = key_none;
    if (t->head != nullptr) {
      waited = false;
      stopwaiting();
      showplace(k, t->head->place);
      act = writefirstchunk(t, hold);
    } else if (t->finished) {
      task *const next = t->next;
      if (next == nullptr || next->lead != k) {
        POOL.chain = next;
        POOL.current = nullptr;
        stopwaiting();
        return lead_done;
      }
      t = next;
      POOL.chain = t;
      POOL.current = t;
      POOL.workers.notify_all();
      waited = false;
      stopwaiting();
      continue;
    } else if (workersgone()) {
      return lead_alone;
    } else {
      // Everything its worker found before where it stands is written.
      showplace(k, t->place.load(std::memory_order_relaxed));
      t->wanted.store(true, std::memory_order_relaxed);
      const auto now = std::chrono::steady_clock::now();
      if (!waited) {
        waited = true;
        since = now;
      } else if (now - since >= focus_after && !POOL.waiting.load(std::memory_order_relaxed)) {
        // The workers of later leading words come to help.
        POOL.waiting.store(true, std::memory_order_relaxed);
        POOL.idlers.notify_all();
      }
      act = waitandpoll(hold, w);
    }
    const leadend e = afterkey(act, k, hold);
    if (e != lead_on) {
      return e;
    }
  }
}

// Writes the rest of leading word k (the word w) when no worker is left
// and none can start, whether the writer gave it away or workers took it
// up: a worker may have run some of its tasks, or part of one, before it
// stopped for want of memory, so each task's chunks are written first, and
// what is left of it is searched here, without the entries the chunks
// held.  A word no task was made for is searched here whole.  False when
// the run is to end.
static bool writepieces(int32_t k, const char *w) {
  std::unique_lock<std::mutex> hold(POOL.lock);
  bool any = false;
  for (task *t = POOL.chain; t != nullptr && t->lead <= k; t = t->next) {
    if (t->lead != k) {
      continue;
    }
    any = true;
    while (t->head != nullptr) {
      const keyaction act = writefirstchunk(t, hold);
      if (ends(act)) {
        return false;
      }
      if (act == key_next_word) {
        return true;
      }
    }
    if (!t->finished) {
      hold.unlock();
      if (!searchpiece(k, t, w, &lastwords)) {
        return false;
      }
      hold.lock();
    }
  }
  if (!any) {
    hold.unlock();
    return searchpiece(k, nullptr, w, &lastwords);
  }
  return true;
}

int32_t writeinorder(int32_t count, int32_t first, int32_t last) {
  if (!openpool(count, first, last)) {
    stopworkers();
    return first;
  }
  const auto until = std::chrono::steady_clock::now() + alone_for;
  bool started = false;
  int32_t k = first;
  for (; k < last; k++) {
    const int16_t i = LEADINGWORDS[k].len;
    const int32_t j = LEADINGWORDS[k].index;
    const char *const w = WORDS[i] + static_cast<size_t>(j) * (static_cast<size_t>(i) + 1);
    if (INTERRUPTED != 0) {
      break;
    }
    // With no worker left, this thread goes on alone from here.
    {
      const std::lock_guard<std::mutex> hold(POOL.lock);
      if (started && POOL.live == 0) {
        break;
      }
      POOL.writerlead = k;
      // Workers that take up only the leading word being written may take
      // up this one.
      if (POOL.hungry.load(std::memory_order_relaxed) > 0 && POOL.focused()) {
        POOL.idlers.notify_all();
      }
    }
    OUTERMOST_LEN = i;
    OUTERMOST_INDEX = j;
    progressat(k, 0, 0);
    lastwords.clear();
    status(w);
    const keyaction act = pollkey({WORDARRAY, WORDARRAYINDEX}, w, true, holdworkers);
    if (ends(act)) {
      k = last;
      break;
    }
    if (act == key_next_word) {
      droplead(k);
      continue;
    }
    if (!started) {
      aloneend a = alone_whole;
      if (std::chrono::steady_clock::now() < until) {
        a = searchalone(k, w, until, &lastwords);
        if (a == alone_stop) {
          k = last;
          break;
        }
        if (a == alone_whole) {
          continue;
        }
      }
      started = true;
      if (startworkers() == 0) {
        // No worker: this thread goes on alone, with what it gave away.
        if (a == alone_handed) {
          if (!writepieces(k, w)) {
            k = last;
            break;
          }
          k++;
        }
        break;
      }
    }
    const leadend e = writelead(k, w);
    if (e == lead_alone) {
      // No worker left in the middle of it: this thread finishes it, and
      // goes on alone from the next.
      if (!writepieces(k, w)) {
        k = last;
        break;
      }
      k++;
      break;
    }
    if (e == lead_stop) {
      k = last;
      break;
    }
  }
  stopworkers();
  return k;
}
