#pragma once

// The levels of the search below the outermost one: what their four parts
// (tables.cpp builds the tables, leads.cpp finds latest leads, kept.cpp keeps
// states and replays them, walk.cpp walks the levels) share.  Private to
// search/; search.h declares what the outermost level and the benchmarks
// call.
//
// Words
//
// - Position: a candidate's place in the search order, longer words first
//   and within a length by index in the store.  Only candidates that fit
//   the phrase get one; `entry::id` and `choice::id` are positions.
// - Completion of a set of letters: words whose letters are exactly those
//   letters.  Placed in search order, its positions never decrease (under
//   -d they rise).
// - Lead: the first word of a completion in search order, the one with the
//   lowest position.
// - Latest lead of a set of letters: the highest position that the lead of
//   any of its completions has.  A level whose words may only come from
//   position `from` on can be completed only when the latest lead is `from`
//   or later.  It is computed allowing a word twice, so under -d it is an
//   upper bound, which is all that pruning needs.
// - Kept state: a set of letters left, of DEEPKEEPLETTERS letters or fewer,
//   stored once with all its choices and afterwards walked again (replayed)
//   each time the search reaches the same letters.
// - Choice: one word that leads a completion of a kept state, with the
//   range of the next kept state's choices that may follow it (those at its
//   position or later; after it under -d).  An empty range means the word
//   uses the letters up.
// - `after`: [n * AFTERWIDTH + len] the range-table entry for the word that follows
//   one of length len with n letters left, rangeat(n, min(n, len)).
// - `leaders`: [n] bit len set when a word of length len can lead n letters:
//   the range table's length test, as one bit.
// - Bounds (`wordbounds`): what the rest of an anagram must still meet
//   under -x, -w and -i: the most words it may have, the fewest it must
//   have, and the interesting words it must hold.  A run is `limited` when
//   any of them can reject an anagram; only then are they worked out.
// - Packed width: the number of 64-bit words (one of PACKWIDTHS) that the
//   packed letter counts of the phrase take.  Each width has its own tables
//   (`ENGINE<W>`) and its own instance of every template below; withwidth()
//   is the one place that picks it.
//
// What the parts rely on
//
// - A level below a word at position p, of length `placed`, may use
//   positions from `from` = p + NO_DUPES on, and every such position holds a
//   word no longer than `placed`, because the search order puts longer words
//   first.  The cap on the length of the next word therefore holds by
//   itself from `from` on, and so do the range table's lengths: every word
//   of a completion that starts at `from` or later occurs in some split of
//   the letters under that cap.  This is why a kept state, built once from
//   every word that fits its letters, may be replayed from `from` without
//   looking at `placed` or at the length range.
// - keep() builds the states below a state before it stores that state's
//   own choices, and each nested build may grow the store of choices with
//   realloc(), which can move it.  No pointer into the store is held
//   across a nested keep(): the range that follows a choice (`follow`) is
//   read again from the kept state's index after the call.
// - The tables of latest leads and of kept states are keyed by the packed
//   letters left with every guard bit set; an all-zero key marks an empty
//   slot.  Only complete answers are stored: a latest lead or a state cut
//   short by a stop is not.
// - The lists of the open levels lie one after another in one arena and
//   are given back in the order they were taken.
// - `line` holds the words on the stack as an entry writes them, and
//   `lineend[d]` the bytes that the first d of them take; a word is copied
//   in as 8 bytes, or a longer one as its letters and blank, never more
//   than 8 bytes for each of its letters, so `line` has room for 8 bytes a
//   letter left.
// - Bounds only ever prune what printlist() would reject: a branch is left
//   out when no completion of its letters from where it may start can meet
//   them.  The latest lead under bounds allows a word twice, like the
//   latest lead itself, so under -d it too is only an upper bound; the
//   word counts of a kept state are those of its own choices, which follow
//   -d exactly.  The lengths a level tries follow from three facts: the
//   next word is the longest of the rest, so it takes at least n / most
//   letters; no word of a completion leaves the others more letters than
//   they can take, at most `longest` each; and none leaves fewer than the
//   words still required need.  The bounds are counted from the words on
//   the stack, whatever placed them, so a begin word changes nothing below
//   the outermost level.
// - Once DEEPSTOPPED is set every level returns at once, each leaving the
//   word stack as it found it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "settings/settings.h"
#include "search/search.h"

// Entries of `after` per number of letters left: one for each length.
inline constexpr int AFTERWIDTH = LONGESTWORD + 1;

// The job of a worker thread of -j (pool.h); null on the thread that runs
// the search without -j, which is also the writer's thread with it.
struct workerjob;
extern thread_local constinit workerjob *WORKER;

// Candidates tried between two looks at the keyboard and the signal flag;
// kbhit() rate-limits itself as well, so this only saves the calls.
inline constexpr int32_t POLLEVERY = 64;

// The latest lead of letters that no completion uses up, and of no letters.
inline constexpr int32_t NOLEAD = -1;
inline constexpr int32_t ANYLEAD = INT32_MAX;

// ---- Tables of the whole search, whatever the packed width -----------------

struct deeptables {
  int32_t total;          // candidates that can be placed, in search order
  uint64_t *text8;        // per position: the word and a blank, padded to 8 bytes; a longer one's first 8 letters
  uint8_t *textlen;       // per position: bytes of the word and its blank
  const char **texts;     // per position: the word in the candidate store
  int16_t *flags;         // per position: its interesting flag
  uint32_t *wordletters;  // per position: bit c set when the word holds 'A' + c
  int32_t *positions[LONGESTWORD + 1]; // per length and index: the position, or -1
  int32_t shortstart[LONGESTWORD + 1]; // [len]: the first position of a word of len letters or fewer
  rangeentry *after;      // [n * AFTERWIDTH + len]: rangeat(n, min(n, len))
  uint32_t *leaders;      // [n]: bit len set when a word of length len can lead n letters
  char *line;             // the output line of the words on the stack
  uint32_t *lineend;      // [depth]: bytes of line that the first depth words take
  int packwords;          // 64-bit words of the packed form in use
  bool fastout;           // entries go out through appendline()
  int32_t pollcount;      // candidates left until the next look at the keys
  bool limited;           // -x, -w or -i can reject an anagram of this phrase
  int keepletters;        // letters left up to which states are kept
  int shortest;           // the shortest usable length
  int longest;            // the longest usable length
  int32_t *wordsin;       // [n]: the most words that n letters can make, n / shortest
};
// Each search thread's own: the tables are shared, read-only once built,
// and a thread's copy points at them; the output line, the look at the
// keys and the output mode are its own.
extern thread_local constinit deeptables DEEP;

// What the words still to come must meet, counted from the level about to
// be entered: the most words still allowed, the fewest still required and
// the interesting words still required (0 or less for none).
struct wordbounds {
  int32_t most;
  int32_t least;
  int32_t interesting;
};

// A `most` that bounds nothing, and bounds that bound nothing.
inline constexpr int32_t NOLIMIT = INT32_MAX;
inline constexpr wordbounds UNBOUNDED = {NOLIMIT, 0, 0};

// The bounds after a word with interesting flag `interesting`.
inline wordbounds afterword(const wordbounds &b, int interesting) {
  return {b.most == NOLIMIT ? NOLIMIT : b.most - 1, b.least - 1, b.interesting - interesting};
}

// The lengths of the words a level tries, from hi down to lo (none when lo
// is above hi), and the shortest that the levels below it may still use.
struct levellengths {
  int lo;
  int hi;
  int shortest;
};

// The lengths of the level after a word of length `placed`, with n letters
// left and the bounds `b`.  Only lengths from the range table's max down
// to its min occur in any completion.  The next word is the longest of
// the rest, so within the words still allowed it takes a share of the
// letters at least, and it leaves enough letters for the words still
// required; no word of a completion within the words allowed is so short
// that the others cannot take the rest, which bounds the lists of the
// levels below.
inline levellengths lengthsbelow(int n, int placed, const wordbounds &b) {
  const rangeentry e = DEEP.after[n * AFTERWIDTH + placed];
  if (e.min == 0) {
    return {1, 0, 0};
  }
  levellengths l{e.min, e.max, e.min};
  if (b.most < n) {
    const int share = (n + b.most - 1) / b.most;
    l.lo = share > l.lo ? share : l.lo;
    const int32_t rest = n - DEEP.longest * (b.most - 1);
    l.shortest = rest > l.shortest ? rest : l.shortest;
  }
  if (b.least > 1) {
    const int32_t room = n - (b.least - 1) * DEEP.shortest;
    l.hi = room < l.hi ? room : l.hi;
  }
  return l;
}

// The bounds of the level below the words on this thread's stack.
wordbounds stackbounds();

// The second words that the search on this thread walks below the leading
// word it has placed, by place in the level below it: [first, last), last
// ALLSECOND for all from first on.  A worker's come from its task; the
// thread that runs the search itself walks all of them but at the ends of
// a --shard piece that cuts a leading word.
inline constexpr int32_t ALLSECOND = INT32_MAX;
struct secondpart {
  int32_t first;
  int32_t last;
};
extern secondpart SECONDWORDS;

// ---- Tables of one packed width ---------------------------------------------

template <int W> struct entry {
  counts<W> v;          // the word's letters
  int32_t id;           // its position in the search order
  uint16_t len;         // its length, the letters it takes
  uint16_t interesting; // 1 for an interesting word
};

template <int W> struct leadslot {
  counts<W> key;   // letters left, guards set; all zero in an empty slot
  int32_t latest;  // their latest lead under `bounds`
  uint32_t bounds; // the bounds as boundskey() writes them
};

template <int W> struct classslot {
  counts<W> key;           // a word's letters, guards set; all zero in an empty slot
  int32_t latest;          // the latest position of a word with these letters
  int32_t latestinteresting; // the same among the interesting words, or NOLEAD
};

template <int W> struct stateslot {
  counts<W> key; // letters left, guards set; all zero in an empty slot
  int32_t index; // the kept state
  int32_t spare;
};

template <int W> struct engine {
  entry<W> *all;      // every candidate that can be placed, in search order
  entry<W> *arena;    // the lists of the open levels, one after another
  size_t arenaroom;   // entries the arena holds
  size_t arenaused;   // entries the open levels take
  counts<W> phrase;   // letters of the phrase, guards set
  counts<W> guards;   // the guard bit of every field
  counts<W> fill;     // every bit below each guard
  // For each letter, the candidates of usable lengths that hold it, the
  // latest in the search order first.
  entry<W> *holding[26];
  // For each 64 of them in turn, one word per letter c: bit k set when
  // the k-th of the 64 holds 'A' + c.
  uint64_t *holdingbits[26];
  uint32_t phraseletters; // bit c set when the phrase holds 'A' + c
  int32_t holders[26];
  int32_t shorter[26][LONGESTWORD + 2]; // [c][len]: the holders of 'A' + c with fewer than len letters, which come first
  int8_t letterof[W][64]; // the letter whose guard is at this bit, or -1
  leadslot<W> *leads; // latest leads known, or null
  size_t leadmask;
  stateslot<W> *states; // the kept states by their letters, or null
  size_t statemask;
  classslot<W> *classes; // the usable words by their letters, in a limited run; or null
  size_t classmask;
};

// Each search thread's own: the candidates and the holders are shared,
// read-only once built; the lists of the open levels, the latest leads and
// the kept states are its own.
template <int W> inline thread_local constinit engine<W> ENGINE{};

// Runs `job`, a generic lambda with one template parameter `int W`, with
// the packed width in use.
template <typename F> inline decltype(auto) withwidth(F &&job) {
  switch (DEEP.packwords) {
  case 1:
    return job.template operator()<1>();
  case 2:
    return job.template operator()<2>();
  case 4:
    return job.template operator()<4>();
  default:
    return job.template operator()<7>();
  }
}

template <int W> inline size_t slotof(const counts<W> &key) {
  uint64_t h = 0;
  for (int k = 0; k < W; k++) {
    h = (h ^ key.w[k]) * 0x9E3779B97F4A7C15u;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

// The slot of the kept state of `left`, or the empty slot where it goes.
template <int W> inline stateslot<W> *stateslotof(const counts<W> &left) {
  const engine<W> &s = ENGINE<W>;
  for (size_t k = slotof(left);; k++) {
    stateslot<W> *const slot = &s.states[k & s.statemask];
    if (slot->key.w[0] == 0 || same(slot->key, left)) {
      return slot;
    }
  }
}

// ---- Placing words and writing anagrams -------------------------------------

// The word stack of this thread: its two arrays, which never move while
// the search runs, so that a level takes them once and not for each word.
struct wordstack {
  const char **words;
  int16_t *flags;
};
inline wordstack thisstack() { return {WORDARRAY, INTERESTINGARRAY}; }

inline void push(const wordstack &stack, int32_t id, int depth) {
  stack.words[depth] = DEEP.texts[id];
  stack.flags[depth] = DEEP.flags[id];
  char *const at = DEEP.line + DEEP.lineend[depth];
  const uint8_t size = DEEP.textlen[id];
  std::memcpy(at, &DEEP.text8[id], sizeof DEEP.text8[id]);
  // A word of eight letters or more goes on from the store, then its blank.
  if (size > sizeof DEEP.text8[id]) {
    std::memcpy(at + sizeof DEEP.text8[id], DEEP.texts[id] + sizeof DEEP.text8[id], size - 1 - sizeof DEEP.text8[id]);
    at[size - 1] = ' ';
  }
  DEEP.lineend[depth + 1] = DEEP.lineend[depth] + size;
  WORDARRAYINDEX = static_cast<int16_t>(depth + 1);
}

// True when an entry is its words and a newline, with no marks, no
// columns and no echo, and the output buffer takes it without a check.
bool plainentries();

// The anagram of the `depth` words on the stack, the words given with -u
// among them.
void emitgiven(int depth);

// Readies emitgiven() for entries of up to `longest` bytes.
void preparegiven(size_t longest);

// A worker's anagram of the `depth` words on its stack: one entry, its
// words and marks and a newline, into the chunk it fills for the writer.
void chunkentry(int depth);

// The anagram of the `depth` words on the stack.  In the plain layout with
// no marks and no given words an entry is the line and a newline;
// everything else goes through printlist() or emitgiven(), and a worker's
// through chunkentry().
inline void emit(int depth) {
  if (!DEEP.fastout) {
    if (WORKER != nullptr) {
      chunkentry(depth);
    } else if (GIVENCOUNT != 0) {
      emitgiven(depth);
    } else {
      printlist();
    }
    return;
  }
  if (depth < MIN_WORDS || depth > MAX_WORDS) {
    return;
  }
  OUT_SO_FAR++;
  appendline(DEEP.line, DEEP.lineend[depth]);
}

// ---- Keys --------------------------------------------------------------------

// Asks the outermost level about the keys, with `w` the candidate about to
// be tried; true when the search must stop, and DEEPSTOPPED is then set.
bool answerkeys(const char *w);

// Counts one candidate towards the next look at the keys: every POLLEVERY
// candidates, and the very next one after a key was answered, so that keys
// typed together are answered one candidate apart.  True when the search
// must stop.
inline bool pollstop(const char *w) { return --DEEP.pollcount == 0 && answerkeys(w); }

// ---- Keys --------------------------------------------------------------------

// What the key handling asks the current level to do next.
enum keyaction { KEY_NONE, KEY_GOON, KEY_RETURN, KEY_NEXTWORD };

// Reads and answers a waiting key, if there is one, with `w` the candidate
// tried; KEY_NONE if there is none.  `outer`: at a leading word, where N
// passes over it instead of returning.
keyaction pollkey(const char *w, bool outer);

// ---- Several threads (-j) -------------------------------------------------------

// A worker's look at the pool every few candidates, in place of the keys:
// POLL_STOP when its task is dropped or the run ends; it waits here while
// the P key holds the workers.
pollanswer pollworker();

// The P key holds the workers (true) or lets them go on (false).
void holdworkers(bool hold);

// The outermost level on `count` worker threads, for the leading words
// first..last-1, the writer on this thread; false when no worker thread
// could be started, and nothing was searched.
bool writeinorder(int32_t count, int32_t first, int32_t last);

// A worker's task is a whole leading word, not a piece of its second words.
bool wholetask();

// The second words of a worker's task: by place in the level below its
// leading word, from taskfirst() up to tasklast() (ALLSECOND: to the end).
int32_t taskfirst();
int32_t tasklast();

// Between two second words of a worker's task, the next one at place
// `next` of `count`: gives the second half of those left to a new task if
// a worker is idle.
void offersplit(int32_t next, int32_t count);

// A worker's own copy of the search's tables, from those of the thread
// that built them (`tables` and what sharedengineof() gave there): the
// shared parts pointed at, its own lists, latest leads, kept states, line
// and word stack allocated.  False when memory ran out.
bool prepareworkertables(const deeptables &tables, const void *shared);

// Frees what prepareworkertables() allocated.
void releaseworkertables();

// The tables of the packed width in use on this thread, for
// prepareworkertables().
const void *sharedengineof();

// ---- The parts ---------------------------------------------------------------

// Ends the run with the search's message for a failed allocation.
[[noreturn]] void outofmemory();

// malloc() that ends the run with the search's message when it fails.
void *allocatebytes(size_t n);
template <typename T> T *allocate(size_t n) { return static_cast<T *>(allocatebytes(n * sizeof(T))); }

// A length the range table counts: within the limits, with candidates.
bool usablelength(int len);

// The latest lead of the letters `left` (n letters) over the completions
// that meet `b`; NOLEAD when none does.  Looks at the keys while it works;
// when they stop the search it gives up with ANYLEAD, which prunes
// nothing, and DEEPSTOPPED set.
// A run without limits takes the instance that leaves the bounds alone.
template <int W, bool LIMITED> int32_t findlead(const counts<W> &left, int n, wordbounds b);
template <int W> inline int32_t latestlead(const counts<W> &left, int n, const wordbounds &b) {
  return DEEP.limited ? findlead<W, true>(left, n, b) : findlead<W, false>(left, n, b);
}

// Sets up an empty store of kept states: a table of `slots` states and
// room to build the choices of states whose lists take `lists` entries.
// False when memory ran out.
bool preparekept(size_t slots, size_t lists);

// Frees the store of kept states.
void releasekept();

// Keeps the state of `left` (n letters), which is not kept yet, with all
// its choices, taken from the words of tail..end, which must hold every
// word that fits it; and every state below it that they lead to.  Returns
// its index, or -1 when the room for kept states has run out or the
// search was stopped.
template <int W> int32_t keep(const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end);

// Walks kept state `index` from position `from` on, after the words on
// the stack, leaving out the completions that do not meet `b`.
void replayfrom(int32_t index, int32_t from, const wordbounds &b);
