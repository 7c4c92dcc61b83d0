#pragma once

// The search on several threads (-j): what the workers (workers.cpp) and
// the writer (writer.cpp) share.  Private to threads/.
//
// - Task: a leading word, or a piece of one: the completions under it
//   between two points of the search order (taskpart, search/search.h),
//   paths of words by their positions, so that a worker that walks the
//   whole list of candidates at a level (it had no room to sift it) takes
//   the same words as one that walks the sifted list.  The tasks of a run
//   stand in one chain in search order, so their anagrams, written task
//   after task, are the anagrams of one thread in its order.  A leading
//   word starts as one task; a worker asked for work cuts its own at the
//   deepest open level with enough work: the untried half of that level
//   becomes a task right after its own, and the rest of its task after
//   that level another one after that.
// - Asked for work: a worker found no task it may take (hungry).  While
//   the writer has waited a while for the task it writes, or the chunks
//   are at their bound, the workers take up only the leading word being
//   written, and the worker of a later one gives the rest of its task back
//   (from the next word of its deepest level, or from the entry it has no
//   room for) to help with it.  While the chunks are at their bound no
//   worker gives work away: the pieces would only wait for room.
// - A worker that cannot get memory for a chunk stops, and its task goes
//   back to be taken again: the search is the same every time, so the
//   next run of it leaves out the entries handed over already and goes on
//   from there.  The run goes on with fewer workers; once none is left,
//   with the one thread.
// - Chunk: a block of anagram entries that a worker has written for its
//   task, each entry its words and marks and a newline, in search order;
//   the writer lays them out.  Chunks take at most buffered_bytes in all,
//   except that the worker of the task the writer waits on may always take
//   one more while the writer has at most one of its chunks in hand, so
//   that the run never waits on itself.
// - The writer is the thread that runs the search without -j, with the
//   keyboard: it writes each leading word's status line and then its
//   chunks, and answers the keys.  Workers never touch the keyboard, the
//   signals, the output or the settings that keys change.
// - Worker: a thread of the pool with a search thread of its own
//   (newsearchthread()), which it hands hooks (search/search.h): its
//   entries go into its chunks, its looks at the keys are looks at the
//   pool, and below its task's leading word it walks the task's part,
//   giving some away when asked.  The search does not know it runs on a
//   worker.  Each worker, once set up, starts the next one while there are
//   leading words no task has been made for, or else while no worker waits
//   for work.
// - Alone first: a run that ends within a few milliseconds would only pay
//   for starting threads, so the writer searches the first leading words
//   itself, on the search's own thread and straight to the output, as one
//   thread does; once the run has gone on for longer than that it gives
//   the rest of the leading word it is in away (a task of its own, cut as
//   a worker's is) and starts the workers.
// - Everything in the pool is guarded by its one mutex, except the flags
//   that the workers look at every few candidates, which are atomic.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "search/search.h"

// Buffered output, at most, in all: the man page states it.
inline constexpr size_t buffered_bytes = size_t{64} << 20;

// The block a worker writes its entries into.
inline constexpr size_t chunk_bytes = size_t{256} << 10;

// A worker hands over a part-filled chunk once it holds this much, if the
// writer is waiting for it; to a terminal, at once.
inline constexpr size_t handover_bytes = size_t{64} << 10;

// Where a worker stood among the second words of its task's leading word
// (secondplace()), for the progress line: its place and their count, in
// one word so that the two are read together; 0 when not known.
inline uint64_t packplace(int32_t place, int32_t count) {
  return static_cast<uint64_t>(static_cast<uint32_t>(count)) << 32 | static_cast<uint32_t>(place);
}
inline int32_t placeof(uint64_t p) { return static_cast<int32_t>(p & 0xffffffffu); }
inline int32_t countof(uint64_t p) { return static_cast<int32_t>(p >> 32); }

struct chunk {
  chunk *next;      // the next one of its task
  size_t room;      // bytes it holds
  size_t used;      // bytes written
  uint32_t entries; // entries written
  uint64_t place;   // where its worker stood when it handed it over: every entry of the second words before is in it or before it
  char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

struct task {
  int32_t lead;        // its leading word, in LEADINGWORDS
  searchpath from;     // its completions from this point on
  searchpath to;       // up to this one, not included
  task *next;          // the next task in search order, or null
  task *made;          // the task made before it, for the clean-up
  chunk *head;         // chunks handed over, not yet written, in order
  chunk *tail;
  int32_t queued;      // how many
  uint64_t handed;     // entries of it handed over, by every run of it
  bool started;        // a worker has taken it
  bool finished;       // and is done with it: no more chunks come
  bool listed;         // it stands in the pool's list of spare tasks
  task *nextspare;     // the next in that list
  std::atomic<bool> wanted{false}; // the writer waits for a chunk of it
  // How far its worker has got, as packplace() has it, once every entry
  // before has been handed over; 0 when not known yet.
  std::atomic<uint64_t> place{0};
};

struct threadpool {
  std::mutex lock;
  std::condition_variable workers; // wakes workers that wait for room or the pause's end, or the end
  std::condition_variable idlers;  // wakes the workers that wait for a task
  std::condition_variable writer;  // wakes the writer: a chunk, a finished task, a worker gone
  stackthread **threads;
  int32_t wanted;        // worker threads asked for
  int32_t count;         // worker threads started: each starts the next once it is set up
  int32_t started;       // workers that have tried to set up their search threads
  int32_t live;          // workers that have one and have not stopped for want of memory
  int32_t nextlead;      // the next leading word no task has been made for
  int32_t endlead;       // one past the last leading word of the run
  task *chain;           // the first task not yet written, or null
  task *chainend;        // the last task made for a leading word
  task *made;            // the last task made, of any kind
  task *current;         // the task the writer writes or waits for
  // The tasks given away or given back, in no order, so that a worker
  // looks for work among these few and not along the chain, which can hold
  // thousands of tasks ahead of the writer.  A task taken up by the writer
  // rather than a worker stays in it, started, until a worker passes it.
  task *spares;
  size_t inuse;          // bytes of all chunks, those kept for use again included
  chunk *unused;         // written chunks of chunk_bytes, kept to be used again
  size_t unusedcount;    // how many
  std::atomic<bool> stop{false};       // every worker ends as soon as it can
  std::atomic<bool> paused{false};     // the P key holds the workers
  std::atomic<int32_t> dropbelow{0};   // the tasks of leading words before it are dropped (N)
  std::atomic<int32_t> idle{0};        // workers waiting for a task
  std::atomic<int32_t> spare{0};       // given-away tasks no worker has taken yet
  std::atomic<int32_t> hungry{0};      // idle workers that found no task they may take
  std::atomic<int32_t> writerlead{0};  // the leading word the writer writes or waits for
  std::atomic<bool> crowded{false};    // the chunks reached their bound, and have not yet a quarter of it free again
  std::atomic<bool> waiting{false};    // the writer has waited a while for the task it writes
  bool toterminal;                     // standard output is a terminal
  // Either: only the leading word being written is taken up, and the
  // workers of later ones give the rest of their tasks back.
  bool focused() const { return crowded.load(std::memory_order_relaxed) || waiting.load(std::memory_order_relaxed); }
};

extern threadpool POOL;

// Readies the pool for up to `count` workers on the leading words
// first..last-1 (the search's tables built), and starts none of them.
// False when memory ran out; stopworkers() is due either way.
bool openpool(int32_t count, int32_t first, int32_t last);

// Starts the first worker and waits until it has set up its search
// thread; it starts the next.  Returns how many have one; 0 only once
// every worker started has stopped, so that none takes a task after.
int32_t startworkers();

// A new task for the next leading word no task has been made for
// (POOL.nextlead), at the end of the chain; null when there is no memory
// for it.  Called with the lock held.
task *newlead();

// Cuts task t, which runs: the completions from point `cut` on become a
// task up to `after`, and when `rest` one more from `after` on to t's
// end, both right after t in the chain; t then ends at `cut`.  False when
// there is no memory for them.  Called with the lock held.
bool splittask(task *t, const searchpath &cut, const searchpath &after, bool rest);

// No worker is left, and none is still setting up: a worker starts the
// next only while it is live, so none will come.  Called with the lock
// held.
inline bool workersgone() { return POOL.live == 0 && POOL.started == POOL.count; }

// Ends the workers, waits for them, and frees every task and chunk.
void stopworkers();

// Gives back a chunk the writer has written or dropped, and wakes the
// workers that wait for room.  Called with the pool's lock held.
void releasechunk(chunk *c);

// The P key holds the workers (true) or lets them go on (false).
void holdworkers(bool hold);

// How the writer's own search of a leading word ended: all of it
// searched, or the rest of it given away (its tasks wait in the chain), or
// the run is to end (Q, or a signal).
enum aloneend { alone_whole, alone_handed, alone_stop };

// Searches leading word k (the word w) on the writer's own thread,
// straight to the output, and once the clock has passed `until` gives the
// rest of it away as tasks in the chain (the pool open, no worker started
// yet).  The words of the last entry written go into *lastwords, for the
// ? key, which is answered with them (or with w before any).
aloneend searchalone(int32_t k, const char *w, std::chrono::steady_clock::time_point until,
                     std::string *lastwords);

// Searches task t of leading word k, which no worker runs, on the
// writer's own thread, as searchalone() does, leaving out the entries
// that workers which ran it before handed over (t->handed): a piece of
// the word, when no worker was left to take it; with t null, the whole
// word.  False when the run is to end.
bool searchpiece(int32_t k, task *t, const char *w, std::string *lastwords);

// The outermost level on `count` worker threads, for the leading words
// first..last-1, the writer on this thread, which searches the first of
// them alone.  Returns the first leading word it leaves to this thread
// alone: the one it was at when no worker could be started or set up, a
// later one when every worker stopped for want of memory (the leading
// word they stopped in is finished here first), and `last` otherwise.
int32_t writeinorder(int32_t count, int32_t first, int32_t last);
