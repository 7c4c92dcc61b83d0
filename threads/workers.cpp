// The worker threads of -j: each takes the next task in search order,
// searches it on tables of its own, writes its anagram entries into
// chunks for the writer, and gives half of the rest of its second words
// away when another worker is idle.
#include "threads/pool.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"

threadpool POOL;

// Whether the writer has dropped the task: N was pressed on its leading
// word, or the run is ending.
static bool dropped(const task *t) {
  return POOL.stop.load(std::memory_order_relaxed) || t->lead < POOL.dropbelow.load(std::memory_order_relaxed);
}

static void freeunused();

namespace {
// One worker thread: the task it runs and the chunk it writes into, and
// what its search thread is handed: its entries go into the chunks, its
// looks at the keys are looks at the pool, and it walks its task's part
// of the second words.
class workerjob final : public searchhooks, public secondwords {
public:
  task *job = nullptr;
  chunk *out = nullptr;
  // Entries may have marks (entrymarked()): the settings at the start.
  bool marked = false;

  bool entry(const anagram &a) override;
  pollanswer poll(searchthread &t, const char *w) override;
  int32_t first() override { return job->first; }
  int32_t last() override { return job->last; }
  bool whole() override { return job->first == 0 && job->last == all_second; }
  void between(int32_t next, int32_t count) override;

private:
  void handoverifwaiting();
  int32_t pollcalls = 0;     // looks at the pool since the clock was last read
  int64_t waitingsince = -1; // when the writer was first seen waiting for what it holds; -1: not waiting
};

// Looks at the pool between two readings of the clock.
constexpr int32_t calls_per_clock = 16;
} // namespace

// Hands the worker's chunk to the writer; the last one of its task, which
// may wait long for the writer behind the tasks before it, in a block of
// its own size.  A dropped task's chunk goes back instead.  Called with
// the lock held.
static void handover(workerjob &w, bool last) {
  chunk *c = w.out;
  w.out = nullptr;
  if (c == nullptr) {
    return;
  }
  task *const t = w.job;
  if (c->used == 0 || dropped(t)) {
    releasechunk(c);
    return;
  }
  if (last && c->used < c->room / 2) {
    chunk *const small = static_cast<chunk *>(std::malloc(sizeof(chunk) + c->used));
    if (small != nullptr) {
      *small = *c;
      std::memcpy(small->bytes(), c->bytes(), c->used);
      small->room = c->used;
      POOL.inuse += small->room;
      releasechunk(c);
      c = small;
    }
  }
  c->next = nullptr;
  if (t->tail != nullptr) {
    t->tail->next = c;
  } else {
    t->head = c;
  }
  t->tail = c;
  t->queued++;
  t->wanted.store(false, std::memory_order_relaxed);
  POOL.writer.notify_one();
}

void releasechunk(chunk *c) {
  // A whole chunk is kept for the next that is needed: fresh memory would
  // cost a page fault every few kilobytes.
  if (c->room == chunk_bytes) {
    c->next = POOL.unused;
    POOL.unused = c;
  } else {
    POOL.inuse -= c->room;
    std::free(c);
  }
  POOL.workers.notify_all();
}

// Frees the chunks kept for use again.  Called with the lock held.
static void freeunused() {
  while (POOL.unused != nullptr) {
    chunk *const c = POOL.unused;
    POOL.unused = c->next;
    POOL.inuse -= c->room;
    std::free(c);
  }
}

// Hands over the chunk in hand and takes a new one with room for `need`
// bytes, waiting while the buffered output is at its limit.  False when
// the task is dropped or no memory is left; the search then stops.
static bool nextchunk(workerjob &w, size_t need) {
  task *const t = w.job;
  const size_t room = need > chunk_bytes ? need : chunk_bytes;
  std::unique_lock<std::mutex> hold(POOL.lock);
  handover(w, false);
  // The task the writer waits on never waits for room while the writer
  // has its chunks in hand: it is what frees room.
  const auto hasroom = [&] {
    return (room == chunk_bytes && POOL.unused != nullptr) || POOL.inuse + room <= buffered_bytes ||
           (t == POOL.current && t->queued <= 1);
  };
  POOL.workers.wait(hold, [&] { return dropped(t) || hasroom(); });
  if (dropped(t)) {
    return false;
  }
  chunk *c = nullptr;
  if (room == chunk_bytes && POOL.unused != nullptr) {
    c = POOL.unused;
    POOL.unused = c->next;
  } else {
    // A larger one than usual is made fresh; the kept ones go first, so
    // that the memory in all stays within its bound.
    if (POOL.inuse + room > buffered_bytes) {
      freeunused();
    }
    POOL.inuse += room;
    hold.unlock();
    c = static_cast<chunk *>(std::malloc(sizeof(chunk) + room));
    if (c == nullptr) {
      hold.lock();
      POOL.inuse -= room;
      POOL.failed = true;
      POOL.writer.notify_one();
      return false;
    }
  }
  c->next = nullptr;
  c->room = room;
  c->used = 0;
  c->entries = 0;
  w.out = c;
  return true;
}

// The entry of `a` as putentry() writes it and a newline, into the chunk
// in hand, if the rule passes it.
template <bool MARKED> static bool chunkentry(workerjob &w, const anagram &a) {
  const entrywords e = entryof(a);
  const entrymarks m = markentry<MARKED>(e);
  if (!m.passes) {
    return true;
  }
  const size_t need = entrybytes(e, m) + 1;
  if (w.out == nullptr || w.out->room - w.out->used < need) {
    if (!nextchunk(w, need)) {
      return false;
    }
  }
  char *const o = putentry<MARKED>(w.out->bytes() + w.out->used, e, m);
  *o = '\n';
  w.out->used += need;
  w.out->entries++;
  // The writer has written everything before: it gets what there is.
  if (w.job->wanted.load(std::memory_order_relaxed) && (w.out->used >= handover_bytes || POOL.toterminal)) {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    handover(w, false);
  }
  return true;
}

bool workerjob::entry(const anagram &a) { return marked ? chunkentry<true>(*this, a) : chunkentry<false>(*this, a); }

// While the writer waits for this worker's task, what the worker has
// found goes to it once it has waited about longest_wait_ms, however
// little it is.  The clock is read every few looks at the keys.
void workerjob::handoverifwaiting() {
  if (++pollcalls < calls_per_clock) {
    return;
  }
  pollcalls = 0;
  if (out == nullptr || out->used == 0 || !job->wanted.load(std::memory_order_relaxed)) {
    waitingsince = -1;
    return;
  }
  const int64_t now = coarsemilliseconds();
  if (waitingsince < 0) {
    waitingsince = now;
  } else if (now - waitingsince >= longest_wait_ms) {
    waitingsince = -1;
    const std::lock_guard<std::mutex> hold(POOL.lock);
    handover(*this, false);
  }
}

pollanswer workerjob::poll(searchthread &, const char *) {
  if (dropped(job)) {
    return poll_stop;
  }
  handoverifwaiting();
  if (POOL.paused.load(std::memory_order_relaxed)) {
    std::unique_lock<std::mutex> hold(POOL.lock);
    POOL.workers.wait(hold, [] { return !POOL.paused.load() || POOL.stop.load(); });
  }
  return poll_nothing;
}

void holdworkers(bool hold) {
  {
    const std::lock_guard<std::mutex> guard(POOL.lock);
    POOL.paused = hold;
  }
  POOL.workers.notify_all();
}

// A task not yet taken, in the list of all tasks made; null when there is
// no memory for it.  Called with the lock held.
static task *maketask(int32_t lead, int32_t first, int32_t last) {
  task *const t = new (std::nothrow) task;
  if (t == nullptr) {
    return nullptr;
  }
  t->lead = lead;
  t->first = first;
  t->secondnext.store(first, std::memory_order_relaxed);
  t->last = last;
  t->next = nullptr;
  t->made = POOL.made;
  POOL.made = t;
  t->head = nullptr;
  t->tail = nullptr;
  t->queued = 0;
  t->started = false;
  t->finished = false;
  return t;
}

void workerjob::between(int32_t next, int32_t count) {
  task *const t = job;
  // How far it has got, for the progress line.
  t->secondnext.store(next, std::memory_order_relaxed);
  t->secondcount.store(count, std::memory_order_relaxed);
  const int32_t end = t->last < count ? t->last : count;
  if (end - next < 2 || POOL.idle.load(std::memory_order_relaxed) <= POOL.spare.load(std::memory_order_relaxed)) {
    return;
  }
  const std::lock_guard<std::mutex> hold(POOL.lock);
  if (dropped(t)) {
    return;
  }
  const int32_t mid = next + (end - next) / 2;
  task *const piece = maketask(t->lead, mid, end);
  // Without memory for it the task simply keeps its second words.
  if (piece == nullptr) {
    return;
  }
  piece->secondcount.store(count, std::memory_order_relaxed);
  piece->next = t->next;
  t->last = mid;
  t->next = piece;
  if (POOL.chainend == t) {
    POOL.chainend = piece;
  }
  POOL.spare++;
  POOL.workers.notify_one();
}

// A new task for the next leading word, at the end of the chain.  Called
// with the lock held.
static task *newlead() {
  task *const t = maketask(POOL.nextlead, 0, all_second);
  if (t == nullptr) {
    POOL.failed = true;
    POOL.writer.notify_one();
    return nullptr;
  }
  POOL.nextlead++;
  if (POOL.chainend != nullptr) {
    POOL.chainend->next = t;
  }
  POOL.chainend = t;
  if (POOL.chain == nullptr) {
    POOL.chain = t;
  }
  return t;
}

// The next task to run, the earliest in search order: a given-away piece,
// else the next leading word; null when there is none left or the run
// ends.  Called with the lock held.
static task *takework(std::unique_lock<std::mutex> &hold) {
  POOL.idle++;
  for (;;) {
    if (POOL.stop.load() || POOL.failed) {
      POOL.idle--;
      return nullptr;
    }
    if (POOL.spare.load() > 0) {
      for (task *t = POOL.chain; t != nullptr; t = t->next) {
        if (!t->started) {
          t->started = true;
          POOL.spare--;
          POOL.idle--;
          return t;
        }
      }
    }
    if (POOL.nextlead < POOL.endlead) {
      task *const t = newlead();
      if (t != nullptr) {
        t->started = true;
      }
      POOL.idle--;
      return t;
    }
    POOL.workers.wait(hold);
  }
}

// Searches one task: its leading word placed, everything below it, or its
// part of the second words.
static void runtask(searchthread &s, workerjob &w) {
  const leadingword l = LEADINGWORDS[w.job->lead];
  const int32_t id = candidateposition(l.len, l.index);
  if (id < 0) {
    return;
  }
  searchunder(s, id, l.len, &w);
}

static void workermain() {
  workerjob mine;
  mine.marked = entrymarked();
  searchthread *const search = newsearchthread(&mine);
  const bool ready = search != nullptr;
  std::unique_lock<std::mutex> hold(POOL.lock);
  POOL.started++;
  if (!ready) {
    POOL.failed = true;
  }
  POOL.writer.notify_one();
  while (ready) {
    task *const t = takework(hold);
    if (t == nullptr) {
      break;
    }
    hold.unlock();
    mine.job = t;
    if (!dropped(t)) {
      runtask(*search, mine);
    }
    hold.lock();
    handover(mine, true);
    t->finished = true;
    POOL.writer.notify_one();
  }
  hold.unlock();
  if (search != nullptr) {
    freesearchthread(search);
  }
}

// Starts the workers; called with the signals blocked, which the threads
// inherit, so that every signal reaches the writer's thread.  A system
// that gives fewer threads than asked for leaves the run with fewer.
static void startthreads(void *) {
  int32_t k = 0;
  for (; k < POOL.count; k++) {
    try {
      POOL.threads[k] = std::thread(workermain);
    } catch (const std::system_error &) {
      break;
    }
  }
  const std::lock_guard<std::mutex> hold(POOL.lock);
  POOL.count = k;
}

int32_t startworkers(int32_t count, int32_t first, int32_t last) {
  POOL.count = count;
  POOL.started = 0;
  POOL.failed = false;
  POOL.nextlead = first;
  POOL.endlead = last;
  POOL.chain = nullptr;
  POOL.chainend = nullptr;
  POOL.made = nullptr;
  POOL.current = nullptr;
  POOL.spare = 0;
  POOL.inuse = 0;
  POOL.unused = nullptr;
  POOL.stop = false;
  POOL.paused = false;
  POOL.dropbelow = first;
  POOL.idle = 0;
  POOL.toterminal = outputisterminal();
  POOL.threads = new (std::nothrow) std::thread[static_cast<size_t>(count)];
  if (POOL.threads == nullptr) {
    POOL.count = 0;
    return -1;
  }
  withsignalsblocked(startthreads, nullptr);
  std::unique_lock<std::mutex> hold(POOL.lock);
  POOL.writer.wait(hold, [] { return POOL.started == POOL.count; });
  return POOL.failed ? -1 : POOL.count;
}

void stopworkers() {
  {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    POOL.stop = true;
    POOL.paused = false;
  }
  POOL.workers.notify_all();
  for (int32_t k = 0; k < POOL.count; k++) {
    POOL.threads[k].join();
  }
  delete[] POOL.threads;
  POOL.threads = nullptr;
  for (task *t = POOL.made; t != nullptr;) {
    for (chunk *c = t->head; c != nullptr;) {
      chunk *const after = c->next;
      POOL.inuse -= c->room;
      std::free(c);
      c = after;
    }
    task *const before = t->made;
    delete t;
    t = before;
  }
  freeunused();
  POOL.made = nullptr;
  POOL.chain = nullptr;
  POOL.chainend = nullptr;
  POOL.current = nullptr;
}
