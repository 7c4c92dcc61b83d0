// The worker threads of -j: each takes the next task in search order,
// searches it on tables of its own, writes its anagram entries into
// chunks for the writer, and gives part of its task away when asked.  A
// worker that cannot get memory stops, and gives its task back.
#include "threads/pool.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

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
static void launchworker();

// How long an idle worker waits before it looks for work again unasked.
static constexpr std::chrono::milliseconds hungry_wait{10};

// True when the chunks are at their bound.  Called with the lock held.
static bool full() { return POOL.unused == nullptr && POOL.inuse + chunk_bytes > buffered_bytes; }

// Room the chunks must have again, once at their bound, before the
// workers go back to later leading words: with a chunk or two of room,
// every idle worker would take up a later task for it, cut work off the
// others for it and give it back at the next chunk, over and over (at -j8
// through a pipe, a hundred thousand pieces).
static constexpr size_t refill_bytes = buffered_bytes / 4;

// True when the chunks waiting or in the workers' hands leave that room.
// Called with the lock held.
static bool roomy() { return POOL.inuse - POOL.unusedcount * chunk_bytes + refill_bytes <= buffered_bytes; }

// The chunks are at their bound (crowded) from when they are full until
// they are roomy again.  Called with the lock held.
static void updatecrowded() {
  if (full()) {
    POOL.crowded = true;
  } else if (POOL.crowded.load(std::memory_order_relaxed) && roomy()) {
    POOL.crowded = false;
  }
}

namespace {
// One worker thread: the task it runs and the chunk it writes into, and
// what its search thread is handed: its entries go into the chunks, its
// looks at the keys are looks at the pool, and it walks its task's part
// of the search.
class workerjob final : public searchhooks, public taskpart {
public:
  task *job = nullptr;
  chunk *out = nullptr;
  searchthread *search = nullptr;
  // Entries may have marks (entrymarked()): the settings at the start.
  bool marked = false;
  uint64_t skip = 0;    // entries the task's earlier runs handed over, still to be left out
  bool starved = false; // no memory for a chunk: the task goes back

  bool entry(const anagram &a) override;
  pollanswer poll(searchthread &t, const char *w) override;
  const searchpath &from() override { return job->from; }
  const searchpath &to() override { return job->to; }
  bool splitwanted() override;
  bool yieldwanted() override;
  bool giveaway(const searchpath &cut, const searchpath &after, bool rest) override;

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
  // Every entry before the place the worker stands at now is in this
  // chunk or an earlier one.
  int32_t place = 0;
  int32_t count = 0;
  c->place = w.search != nullptr && secondplace(*w.search, &place, &count) ? packplace(place, count) : 0;
  if (c->place != 0) {
    t->place.store(c->place, std::memory_order_relaxed);
  }
  c->next = nullptr;
  if (t->tail != nullptr) {
    t->tail->next = c;
  } else {
    t->head = c;
  }
  t->tail = c;
  t->queued++;
  t->handed += c->entries;
  t->wanted.store(false, std::memory_order_relaxed);
  POOL.writer.notify_one();
}

void releasechunk(chunk *c) {
  // A whole chunk is kept for the next that is needed: fresh memory would
  // cost a page fault every few kilobytes.  Not while the chunks take more
  // than their bound (the task the writer waits on may go past it): then
  // the workers of the later tasks, which wait for room, would take it up
  // and the excess would stay.
  if (c->room == chunk_bytes && POOL.inuse <= buffered_bytes) {
    c->next = POOL.unused;
    POOL.unused = c;
    POOL.unusedcount++;
  } else {
    POOL.inuse -= c->room;
    std::free(c);
  }
  POOL.workers.notify_all();
  if (POOL.hungry.load(std::memory_order_relaxed) > 0 && POOL.crowded.load(std::memory_order_relaxed)) {
    updatecrowded();
    if (!POOL.crowded.load(std::memory_order_relaxed)) {
      POOL.idlers.notify_all();
    }
  }
}

// Frees the chunks kept for use again.  Called with the lock held.
static void freeunused() {
  POOL.unusedcount = 0;
  while (POOL.unused != nullptr) {
    chunk *const c = POOL.unused;
    POOL.unused = c->next;
    POOL.inuse -= c->room;
    std::free(c);
  }
}

// A task not yet taken, in the list of all tasks made; null when there is
// no memory for it.  Called with the lock held.
static task *maketask(int32_t lead, const searchpath &from, const searchpath &to) {
  task *const t = new (std::nothrow) task;
  if (t == nullptr) {
    return nullptr;
  }
  t->lead = lead;
  t->from = from;
  t->to = to;
  t->next = nullptr;
  t->made = POOL.made;
  POOL.made = t;
  t->head = nullptr;
  t->tail = nullptr;
  t->queued = 0;
  t->handed = 0;
  t->started = false;
  t->finished = false;
  t->listed = false;
  t->nextspare = nullptr;
  return t;
}

// Counts task t, which no worker runs, as spare: in the list workers take
// work from.  Called with the lock held.
static void addspare(task *t) {
  if (!t->listed) {
    t->listed = true;
    t->nextspare = POOL.spares;
    POOL.spares = t;
  }
  POOL.spare++;
  POOL.idlers.notify_one();
}

// Whether task a comes before task b in search order: by leading word,
// then by where they start (the whole of a word starts before any piece).
static bool earlier(const task *a, const task *b) {
  if (a->lead != b->lead) {
    return a->lead < b->lead;
  }
  return b->from.len != 0 && (a->from.len == 0 || beforeend(a->from, b->from));
}

// Puts a task not yet taken into the chain right after `t`.  Called with
// the lock held.
static void insertafter(task *t, task *piece) {
  piece->next = t->next;
  t->next = piece;
  if (POOL.chainend == t) {
    POOL.chainend = piece;
  }
  addspare(piece);
}

// A worker of a later leading word than the one being written, with no
// room for the entry of the `depth` words on its stack, ends its task
// there and gives the rest back, from that entry on, as a task of its
// own: the worker is then free to help with the leading word being
// written, which the rest would only wait for.  False when it cannot.
// Called with the lock held.
static bool yieldrest(workerjob &w, int depth) {
  task *const t = w.job;
  searchpath here{};
  if (t->lead <= POOL.writerlead.load() || depth < 2 || !stackpoint(*w.search, depth, &here)) {
    return false;
  }
  task *const rest = maketask(t->lead, here, t->to);
  if (rest == nullptr) {
    return false;
  }
  t->to = here;
  insertafter(t, rest);
  return true;
}

// Hands over the chunk in hand and takes a new one with room for `need`
// bytes, for the entry of the `depth` words on the stack, waiting while
// the buffered output is at its limit, or giving the rest of the task
// back.  False when the task is dropped or given back, or no memory is
// left (the worker is then starved); the search then stops.
static bool nextchunk(workerjob &w, size_t need, int depth) {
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
  if (!hasroom()) {
    POOL.crowded = true;
    if (!dropped(t) && yieldrest(w, depth)) {
      return false;
    }
  }
  POOL.workers.wait(hold, [&] { return dropped(t) || hasroom(); });
  if (dropped(t)) {
    return false;
  }
  chunk *c = nullptr;
  if (room == chunk_bytes && POOL.unused != nullptr) {
    c = POOL.unused;
    POOL.unused = c->next;
    POOL.unusedcount--;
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
      w.starved = true;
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
  // An earlier run of the task handed this one over already.
  if (w.skip != 0) {
    w.skip--;
    return true;
  }
  const size_t need = entrybytes(e, m) + 1;
  if (w.out == nullptr || w.out->room - w.out->used < need) {
    if (!nextchunk(w, need, a.n)) {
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
// little it is; with nothing in hand, the writer learns where the worker
// stands, for the progress line.  The clock is read every few looks at
// the keys.
void workerjob::handoverifwaiting() {
  if (++pollcalls < calls_per_clock) {
    return;
  }
  pollcalls = 0;
  if (!job->wanted.load(std::memory_order_relaxed)) {
    waitingsince = -1;
    return;
  }
  if (out == nullptr || out->used == 0) {
    waitingsince = -1;
    int32_t place = 0;
    int32_t count = 0;
    if (secondplace(*search, &place, &count)) {
      job->place.store(packplace(place, count), std::memory_order_relaxed);
    }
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

bool workerjob::splitwanted() {
  // While a run of a task given back is still behind what its earlier runs
  // handed over, the words ahead of it are not all its own to give.  While
  // the chunks are at their bound, nothing is given away: the writer has
  // more in hand than it can write, and a piece would only wait for room
  // (at -j8 on a run bound by its output, hungry workers cut a hundred
  // thousand pieces of a few entries each, each with a chunk of its own,
  // and the run took twice as long as at -j4).  While the writer waits for
  // the leading word it writes, only that word's tasks give work away.
  return skip == 0 && POOL.hungry.load(std::memory_order_relaxed) > 0 && !POOL.crowded.load(std::memory_order_relaxed) &&
         (!POOL.focused() || job->lead <= POOL.writerlead.load(std::memory_order_relaxed));
}

bool workerjob::yieldwanted() {
  return skip == 0 && POOL.focused() && job->lead > POOL.writerlead.load(std::memory_order_relaxed);
}

bool workerjob::giveaway(const searchpath &cut, const searchpath &after, bool rest) {
  const std::lock_guard<std::mutex> hold(POOL.lock);
  if (dropped(job)) {
    return false;
  }
  return splittask(job, cut, after, rest);
}

bool splittask(task *t, const searchpath &cut, const searchpath &after, bool rest) {
  // Without memory for them the task simply keeps its work.
  task *const half = maketask(t->lead, cut, rest ? after : t->to);
  if (half == nullptr) {
    return false;
  }
  task *const more = rest ? maketask(t->lead, after, t->to) : nullptr;
  if (rest && more == nullptr) {
    half->to = t->to;
  }
  t->to = cut;
  if (more != nullptr) {
    insertafter(t, more);
  }
  insertafter(t, half);
  return true;
}

void holdworkers(bool hold) {
  {
    const std::lock_guard<std::mutex> guard(POOL.lock);
    POOL.paused = hold;
  }
  POOL.workers.notify_all();
}

task *newlead() {
  const searchpath whole{};
  task *const t = maketask(POOL.nextlead, whole, whole);
  if (t == nullptr) {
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

// The next task to run, the earliest in search order: a given-away piece
// or one given back, else the next leading word; while the workers take up
// only the leading word being written, only one of its tasks.  Null when
// the run ends, or when there is no memory for a task.  Called with the
// lock held.
static task *takework(std::unique_lock<std::mutex> &hold) {
  POOL.idle++;
  for (;;) {
    if (POOL.stop.load()) {
      POOL.idle--;
      return nullptr;
    }
    updatecrowded();
    const bool focused = POOL.focused();
    if (POOL.spare.load() > 0) {
      // The earliest in search order that it may take; those the writer
      // took up leave the list here.
      task **best = nullptr;
      for (task **at = &POOL.spares; *at != nullptr;) {
        task *const t = *at;
        if (t->started) {
          t->listed = false;
          *at = t->nextspare;
          continue;
        }
        if ((!focused || t->lead <= POOL.writerlead.load()) && (best == nullptr || earlier(t, *best))) {
          best = at;
        }
        at = &t->nextspare;
      }
      if (best != nullptr) {
        task *const t = *best;
        *best = t->nextspare;
        t->listed = false;
        t->started = true;
        POOL.spare--;
        POOL.idle--;
        return t;
      }
    }
    if (POOL.nextlead < POOL.endlead && (!focused || POOL.nextlead <= POOL.writerlead.load())) {
      task *const t = newlead();
      if (t != nullptr) {
        t->started = true;
      }
      POOL.idle--;
      return t;
    }
    // Wakes up for a piece given away, a leading word written, or room;
    // and looks again every little while, so that a change it was not
    // woken for (the writer no longer waiting, say) never leaves it idle
    // for long.
    POOL.hungry++;
    POOL.idlers.wait_for(hold, hungry_wait);
    POOL.hungry--;
  }
}

// Searches one task: its leading word placed, and its part of everything
// below it.
static void runtask(searchthread &s, workerjob &w) {
  const leadingword l = LEADINGWORDS[w.job->lead];
  const int32_t id = candidateposition(l.len, l.index);
  if (id < 0) {
    return;
  }
  searchtask(s, id, l.len, w);
}

static void workermain(void *) {
  workerjob mine;
  mine.marked = entrymarked();
  searchthread *const search = newsearchthread(&mine);
  mine.search = search;
  const bool ready = search != nullptr;
  std::unique_lock<std::mutex> hold(POOL.lock);
  POOL.started++;
  POOL.live += ready ? 1 : 0;
  POOL.writer.notify_one();
  // One more worker, while there are leading words no task has been made
  // for, or else while none waits for work: one more would only wait with
  // it.  (The writer searched alone while the run was young: a run that
  // gets here has work for them.)
  if (ready && (POOL.nextlead < POOL.endlead || POOL.idle.load() == 0)) {
    launchworker();
  }
  while (ready) {
    task *const t = takework(hold);
    if (t == nullptr) {
      break;
    }
    mine.job = t;
    mine.skip = t->handed;
    hold.unlock();
    if (!dropped(t)) {
      runtask(*search, mine);
    }
    hold.lock();
    handover(mine, true);
    if (mine.starved) {
      // Another worker takes it up where the chunks handed over end.
      t->started = false;
      addspare(t);
      break;
    }
    t->finished = true;
    POOL.writer.notify_one();
  }
  if (ready) {
    POOL.live--;
    POOL.writer.notify_one();
  }
  hold.unlock();
  if (search != nullptr) {
    freesearchthread(search);
  }
}

// Starts one more worker, if one more is wanted and the run goes on; each
// runs on a stack as large as the search's own.  A system that gives fewer
// threads than asked for leaves the run with fewer.  Called with the lock
// held and every signal blocked, which the thread inherits, so that every
// signal reaches the writer's thread.
static void launchworker() {
  if (POOL.stop.load() || POOL.count >= POOL.wanted) {
    return;
  }
  POOL.threads[POOL.count] = startonstack(searchstackbytes(), workermain, nullptr);
  if (POOL.threads[POOL.count] == nullptr) {
    POOL.wanted = POOL.count;
    return;
  }
  POOL.count++;
}

static void launchfirst(void *) {
  const std::lock_guard<std::mutex> hold(POOL.lock);
  launchworker();
}

bool openpool(int32_t count, int32_t first, int32_t last) {
  POOL.wanted = count;
  POOL.count = 0;
  POOL.started = 0;
  POOL.live = 0;
  POOL.nextlead = first;
  POOL.writerlead = first;
  POOL.endlead = last;
  POOL.chain = nullptr;
  POOL.chainend = nullptr;
  POOL.made = nullptr;
  POOL.current = nullptr;
  POOL.spares = nullptr;
  POOL.spare = 0;
  POOL.hungry = 0;
  POOL.crowded = false;
  POOL.waiting = false;
  POOL.inuse = 0;
  POOL.unused = nullptr;
  POOL.unusedcount = 0;
  POOL.stop = false;
  POOL.paused = false;
  POOL.dropbelow = first;
  POOL.idle = 0;
  POOL.toterminal = outputisterminal();
  POOL.threads = new (std::nothrow) stackthread *[static_cast<size_t>(count)];
  return POOL.threads != nullptr;
}

int32_t startworkers() {
  withsignalsblocked(launchfirst, nullptr);
  std::unique_lock<std::mutex> hold(POOL.lock);
  // The first worker may take tasks and stop for want of memory before
  // this thread looks, while the one it started is still setting up: with
  // none live, the writer waits for every worker started to have set up
  // or stopped.  A worker starts the next only while it is live, so then
  // no more come, and none of them holds a task.
  POOL.writer.wait(hold, [] { return POOL.live > 0 || workersgone(); });
  return POOL.live;
}

void stopworkers() {
  {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    POOL.stop = true;
    POOL.paused = false;
  }
  POOL.workers.notify_all();
  POOL.idlers.notify_all();
  // No worker starts another once the run stops.
  for (int32_t k = 0;; k++) {
    stackthread *t = nullptr;
    {
      const std::lock_guard<std::mutex> hold(POOL.lock);
      if (k >= POOL.count) {
        break;
      }
      t = POOL.threads[k];
    }
    joinstack(t);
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
  POOL.spares = nullptr;
}
