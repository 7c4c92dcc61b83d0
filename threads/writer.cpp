// The outermost level of -j: the workers search, and this thread writes
// what they found, leading word after leading word in search order, with
// each status line as the word's anagrams begin and the keys answered
// between its chunks, so that the screen and the output read as they do
// with one thread.
#include "threads/pool.h"

#include <chrono>
#include <cstring>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"

// How long the writer waits for a chunk before it looks at the keys again.
static constexpr std::chrono::milliseconds key_wait{2};

// Writes one chunk and answers the keys; with columns or the echo, entry
// by entry, the keys between two entries.  Whatever the keys ask for
// applies from the next entry on.
static keyaction writechunk(chunk *c, const char *w) {
  if (COL_WIDTH == 0 && ECHO_STDERR == 0) {
    // Entries without columns are the very bytes of the output.
    OUT_SO_FAR += c->entries;
    outputblock(c->bytes(), c->used);
    return pollkey({WORDARRAY, WORDARRAYINDEX}, w, true, holdworkers);
  }
  const char *p = c->bytes();
  const char *const end = p + c->used;
  while (p < end) {
    const char *const newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    writeentry(p, static_cast<size_t>(newline - p));
    p = newline + 1;
    const keyaction act = pollkey({WORDARRAY, WORDARRAYINDEX}, w, true, holdworkers);
    if (act == key_return || act == key_next_word || INTERRUPTED != 0) {
      return act;
    }
  }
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
enum leadend { lead_done, lead_skipped, lead_stop, lead_on };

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

// Waits a little for the workers, then answers the keys.
static keyaction waitandpoll(std::unique_lock<std::mutex> &hold, const char *w) {
  POOL.writer.wait_for(hold, key_wait);
  hold.unlock();
  const keyaction act = pollkey({WORDARRAY, WORDARRAYINDEX}, w, true, holdworkers);
  hold.lock();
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
    if (POOL.failed) {
      return lead_stop;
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
  for (;;) {
    // The tasks of the word before this one are written.
    progressat(k, t->secondnext.load(std::memory_order_relaxed), t->secondcount.load(std::memory_order_relaxed));
    keyaction act = key_none;
    if (t->head != nullptr) {
      chunk *const c = t->head;
      t->head = c->next;
      if (t->head == nullptr) {
        t->tail = nullptr;
      }
      t->queued--;
      hold.unlock();
      act = writechunk(c, w);
      hold.lock();
      releasechunk(c);
    } else if (t->finished) {
      task *const next = t->next;
      if (next == nullptr || next->lead != k) {
        POOL.chain = next;
        POOL.current = nullptr;
        return lead_done;
      }
      t = next;
      POOL.chain = t;
      POOL.current = t;
      POOL.workers.notify_all();
      continue;
    } else if (POOL.failed) {
      return lead_stop;
    } else {
      t->wanted.store(true, std::memory_order_relaxed);
      act = waitandpoll(hold, w);
    }
    const leadend e = afterkey(act, k, hold);
    if (e != lead_on) {
      return e;
    }
  }
}

bool writeinorder(int32_t count, int32_t first, int32_t last) {
  const int32_t started = startworkers(count, first, last);
  if (started <= 0) {
    stopworkers();
    if (started < 0) {
      outofmemory();
    }
    return false;
  }
  for (int32_t k = first; k < last; k++) {
    const int16_t i = LEADINGWORDS[k].len;
    const int32_t j = LEADINGWORDS[k].index;
    const char *const w = WORDS[i] + static_cast<size_t>(j) * (static_cast<size_t>(i) + 1);
    if (INTERRUPTED != 0) {
      break;
    }
    OUTERMOST_LEN = i;
    OUTERMOST_INDEX = j;
    progressat(k, 0, 0);
    status(w);
    const keyaction act = pollkey({WORDARRAY, WORDARRAYINDEX}, w, true, holdworkers);
    if (ends(act)) {
      break;
    }
    if (act == key_next_word) {
      droplead(k);
      continue;
    }
    if (writelead(k, w) == lead_stop) {
      break;
    }
  }
  const bool failed = POOL.failed;
  stopworkers();
  if (failed) {
    outofmemory();
  }
  return true;
}
