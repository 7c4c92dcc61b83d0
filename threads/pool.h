#pragma once

// The search on several threads (-j): what the workers (workers.cpp) and
// the writer (writer.cpp) share.  Private to threads/.
//
// - Task: a leading word, or a piece of one: a range of the words that
//   can follow it at the level below it (its second words), by their place
//   in the list that level walks.  The tasks of a run stand in one chain
//   in search order, so their anagrams, written task after task, are the
//   anagrams of one thread in its order.  A leading word starts as one
//   task; a worker that sees another one idle gives away the second half
//   of the second words it has not reached yet, as a task right after its
//   own.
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
//   pool, and below its task's leading word it walks the task's second
//   words, giving some away between two of them.  The search does not
//   know it runs on a worker.
// - Everything in the pool is guarded by its one mutex, except the flags
//   that the workers look at every few candidates, which are atomic.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "search/search.h"

// Buffered output, at most, in all: the man page states it.
inline constexpr size_t buffered_bytes = size_t{64} << 20;

// The block a worker writes its entries into.
inline constexpr size_t chunk_bytes = size_t{256} << 10;

// A worker hands over a part-filled chunk once it holds this much, if the
// writer is waiting for it; to a terminal, at once.
inline constexpr size_t handover_bytes = size_t{64} << 10;

struct chunk {
  chunk *next;      // the next one of its task
  size_t room;      // bytes it holds
  size_t used;      // bytes written
  uint32_t entries; // entries written
  char *bytes() { return reinterpret_cast<char *>(this + 1); }
};

struct task {
  int32_t lead;        // its leading word, in LEADINGWORDS
  int32_t first;       // its first second word, by place in the level below
  int32_t last;        // one past its last; all_second for the rest of them
  task *next;          // the next task in search order, or null
  task *made;          // the task made before it, for the clean-up
  chunk *head;         // chunks handed over, not yet written, in order
  chunk *tail;
  int32_t queued;      // how many
  bool started;        // a worker has taken it
  bool finished;       // and is done with it: no more chunks come
  std::atomic<bool> wanted{false}; // the writer waits for a chunk of it
  // How far its worker has got: the next of its leading word's second
  // words, of how many (0: not known yet), for the progress line.
  std::atomic<int32_t> secondnext{0};
  std::atomic<int32_t> secondcount{0};
};

struct threadpool {
  std::mutex lock;
  std::condition_variable workers; // wakes workers: work, room, the pause ended, the end
  std::condition_variable writer;  // wakes the writer: a chunk, a finished task
  std::thread *threads;
  int32_t count;         // worker threads
  int32_t started;       // workers that have set up their tables
  bool failed;           // a worker ran out of memory
  int32_t nextlead;      // the next leading word no task has been made for
  int32_t endlead;       // one past the last leading word of the run
  task *chain;           // the first task not yet written, or null
  task *chainend;        // the last task made for a leading word
  task *made;            // the last task made, of any kind
  task *current;         // the task the writer writes or waits for
  size_t inuse;          // bytes of all chunks, those kept for use again included
  chunk *unused;         // written chunks of chunk_bytes, kept to be used again
  std::atomic<bool> stop{false};       // every worker ends as soon as it can
  std::atomic<bool> paused{false};     // the P key holds the workers
  std::atomic<int32_t> dropbelow{0};   // the tasks of leading words before it are dropped (N)
  std::atomic<int32_t> idle{0};        // workers waiting for a task
  std::atomic<int32_t> spare{0};       // given-away tasks no worker has taken yet
  bool toterminal;                     // standard output is a terminal
};

extern threadpool POOL;

// Starts up to `count` workers on the leading words first..last-1 (the
// search's tables built), and waits until each has tables of its own.
// Returns how many run, or -1 when memory ran out; stopworkers() is due
// either way.
int32_t startworkers(int32_t count, int32_t first, int32_t last);

// Ends the workers, waits for them, and frees every task and chunk.
void stopworkers();

// Gives back a chunk the writer has written or dropped, and wakes the
// workers that wait for room.  Called with the pool's lock held.
void releasechunk(chunk *c);

// The P key holds the workers (true) or lets them go on (false).
void holdworkers(bool hold);

// The outermost level on `count` worker threads, for the leading words
// first..last-1, the writer on this thread; false when no worker thread
// could be started, and nothing was searched.
bool writeinorder(int32_t count, int32_t first, int32_t last);
