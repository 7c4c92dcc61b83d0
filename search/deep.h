#pragma once

// The levels of the search below the outermost one: what their four parts
// (tables.cpp builds the tables, latestleads.cpp finds latest leads,
// kept.cpp keeps states and replays them, walk.cpp walks the levels)
// share, with the outermost level (outermost.cpp), the leading words of a
// run (leadingwords.cpp) and the given words put back into each entry
// (mergegiven.cpp).  Private to search/; search.h declares what threads/,
// the driver and the benchmarks call.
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
//   each time the search reaches the same letters.  In a plain run without
//   limits a state also gets the text of its completions (its lines), once
//   it is replayed a second time: writing it again after the words on the
//   stack is copying the line so far and each ready-made line.
// - Choice: one word that leads a completion of a kept state, with the
//   range of the next kept state's choices that may follow it (those at its
//   position or later; after it under -d).  An empty range means the word
//   uses the letters up.
// - `after`: [n * after_width + len] the range-table entry for the word
//   that follows one of length len with n letters left, rangeat(n, min(n,
//   len)).
// - `leaders`: [n] bit len set when a word of length len can lead n letters:
//   the range table's length test, as one bit.
// - Bounds (`wordbounds`): what the rest of an anagram must still meet
//   under -x, -w and -i: the most words it may have, the fewest it must
//   have, and the interesting words it must hold.  A run is `limited` when
//   any of them can reject an anagram; only then are they worked out.
// - Filter of two-word sums (twowords.cpp): the run's bit table of the
//   letters of every two usable words, of the sizes its two-word proofs
//   asked for, built once those proofs have cost about what the building
//   does.  A set it turns away is no two words at all; one it
//   lets through may be, and gets the full proof.
// - Holders of a walked level (latestleads.cpp): the words from the
//   level's `from` on that hold its rarest letter and fit its letters, each
//   with the latest lead of what it leaves.  Every completion that a word
//   of the level leads holds one of them, so a word that none of them can
//   complete is passed over, and the level stops at its latest lead, the
//   best of theirs.  They stay in the thread's room for them while the
//   level is walked.
// - Packed width: the number of 64-bit words (one of pack_widths) that the
//   packed letter counts of the phrase take.  Each width has its own tables
//   (`widthtables<W>` and `widthstore<W>`, shared, and `widthown<W>`, a
//   thread's own) and its own instance of every template below;
//   withwidth() is the one place that picks it.
//
// Threads and what they share
//
// - Search thread: one thread that walks the levels, with its state in one
//   `searchthread`: its word stack, its line, the lists of its open levels,
//   its latest leads, the lines of the kept states it has written, its
//   count to the next look at the keys, and whether it was stopped.  Every
//   function below that changes any of these is handed the thread by
//   reference; nothing of a thread lives anywhere else.
// - Shared tables (`searchtables`, with a `widthtables<W>` per width): the
//   candidates in search order, their text, the range table as the levels
//   read it, the holders of each letter; built once by preparedeep(), read
//   by every thread through `searchthread::tables`, written by none.
// - Shared store (`sharedstore`, with a `widthstore<W>` per width): the
//   kept states, one store for every thread of the run, reached through
//   `searchthread::store`.  What one thread keeps the others replay: with
//   -j the workers do not each search the same few letters again for
//   every piece of work they take.  See "Sharing the store" below.  The
//   latest leads stay each thread's own: a search spends most of its time
//   in them, reading and writing a slot for every set of letters it
//   meets, and in a table that every worker writes the lines move from
//   core to core all the time, which cost far more than the answers the
//   other workers had found saved; each worker's own table stays in its
//   own core's cache.
// - Hooks (`searchhooks`, search.h): what a thread is handed by whoever
//   runs it, where its entries go when they do not take the fast path and
//   how it looks at the keys; and, below a leading word, which part of
//   the search it walks (`taskpart`).  The levels never ask who runs
//   them.  The search's own thread, the one that runs without -j, has
//   ownhooks(); a worker of threads/ has its own.  The settings stay
//   process-wide.
// - Entry: whether an anagram is written, with which marks, and its text
//   are decided in one place, output/entry.h; emit() below is its fast
//   path, and the hooks' entry() goes through the same functions.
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
//   own choices.  The store never moves: its room is taken once, at the
//   start of the run, up to its caps, and only the pages used cost memory.
// - The tables of latest leads and of kept states are keyed by the packed
//   letters left with every guard bit set.  Only complete answers are
//   stored: a latest lead or a state cut short by a stop is not.
// - The lists of the open levels lie one after another in one arena and
//   are given back in the order they were taken.
// - `line` holds the words on the stack as an entry writes them (putword(),
//   output/entry.h), and
//   `lineend[d]` the bytes that the first d of them take; a word is copied
//   in as 8 bytes, or a longer one as its letters and blank, never more
//   than 8 bytes for each of its letters, so `line` has room for 8 bytes a
//   letter left.
// - Bounds only ever prune what markentry() (output/entry.h) would
//   reject: a branch is left out when no completion of its letters from
//   where it may start can meet them.  The latest lead under bounds
//   allows a word twice, like the latest lead itself, so under -d it too
//   is only an upper bound; the
//   word counts of a kept state are those of its own choices, which follow
//   -d exactly.  The lengths a level tries follow from three facts: the
//   next word is the longest of the rest, so it takes at least n / most
//   letters; no word of a completion leaves the others more letters than
//   they can take, at most `longest` each; and none leaves fewer than the
//   words still required need.  The bounds are counted from the words on
//   the stack, whatever placed them, so a begin word changes nothing below
//   the outermost level.
// - Sharing the store.  A kept state is built by whichever thread needs
//   it first, in memory of its own, and published whole: its choices and
//   record are written into room that thread alone has taken from the
//   store (an atomic count), and only then is its slot's tag stored
//   (release); a thread that reads the tag (acquire) sees all it points
//   to, and never writes it.  A slot holds one kept state for the rest of
//   the run.  Two threads that build the same state at once both build
//   it; the first to publish it wins, and the other drops its copy (its
//   room stays taken, unused, within the caps) and goes on with the
//   winner's, which is the same: a state's choices depend on its letters
//   alone.  A thread that meets a slot still being written passes over
//   it, so it may build a state that is being published; the same rule
//   then applies.  With one thread this is the same store with one user.
//   No answer depends on what the store holds, only how fast it comes:
//   any thread may have published anything, and every thread writes the
//   same anagrams.
// - Sharing the filter of two-word sums.  The run has one filter, built
//   by one thread and read by all, so that eight workers neither pay for
//   eight of them nor fill the caches with them.  The proofs that wait
//   for it are counted for the run: a thread takes a few at a time from
//   the run's count, and the thread that finds none left builds the
//   filter, from the sizes every thread has asked for, while the others
//   go on with the filter they hold, or without.  The build is cut into
//   parts by the first word of a pair, and a thread that needs the filter
//   while it is being built takes parts of it too: eight workers
//   build it in about an eighth of the time.  With one thread the parts
//   are built in order, as one build.  A filter is written
//   only before it is published (release), each thread takes the latest
//   (acquire) when the one it holds lacks a size, and copies what a
//   look-up needs into its own tables; so a look-up reads only memory no
//   thread writes any more.  When the filter is built again, the one
//   before stops being the latest as the build starts, and is freed when
//   the last thread holding it lets go; a thread that comes to look for
//   the latest meanwhile goes on without.  Like the store, the filter changes only how fast an answer
//   comes: a sum it turns away is no two words in any version.
// - Once a thread's `stopped` is set (by its hooks' look at the keys, or
//   by an entry() that could not take the anagram) every level returns at
//   once, each leaving the word stack as it found it.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "settings/settings.h"
#include "search/search.h"

// Entries of `after` per number of letters left: one for each length.
inline constexpr int after_width = longest_word + 1;

// Candidates tried between two looks at the keyboard and the signal flag;
// kbhit() rate-limits itself as well, so this only saves the calls.
inline constexpr int32_t poll_every = 64;

// The latest lead of letters that no completion uses up, and of no letters.
inline constexpr int32_t no_lead = -1;
inline constexpr int32_t any_lead = INT32_MAX;

// What the words still to come must meet, counted from the level about to
// be entered: the most words still allowed, the fewest still required and
// the interesting words still required (0 or less for none).
struct wordbounds {
  int32_t most;
  int32_t least;
  int32_t interesting;
};

// A `most` that bounds nothing, and bounds that bound nothing.
inline constexpr int32_t no_limit = INT32_MAX;
inline constexpr wordbounds unbounded = {no_limit, 0, 0};

// The bounds after a word with interesting flag `interesting`.
inline wordbounds afterword(const wordbounds &b, int interesting) {
  return {b.most == no_limit ? no_limit : b.most - 1, b.least - 1, b.interesting - interesting};
}

// ---- Tables of one packed width ---------------------------------------------

template <int W> struct entry {
  counts<W> v;          // the word's letters
  int32_t id;           // its position in the search order
  uint16_t len;         // its length, the letters it takes
  uint16_t interesting; // 1 for an interesting word
};

template <int W> struct leadslot {
  counts<W> key;   // letters left, guards set; all zero in an empty slot
  int32_t known;   // their latest lead under `bounds` is this position or later; when negative, before -known - 1
  uint32_t bounds; // the bounds as boundskey() writes them
};

// A holder of a level's rarest letter, with the latest lead of the letters
// it leaves: found from the level's `from` on and only up to just past the
// holder itself, since a word of the level that it helps to complete
// comes no later than it.
template <int W> struct leadholder {
  counts<W> rest; // the level's letters less the holder's
  int32_t id;     // its position
  int32_t latest; // that latest lead, at most id + NO_DUPES; or no_lead when there is none
};

// The holders a level keeps at most: a level with more does without them,
// for finding the latest lead of each would cost more than it saves.
inline constexpr int level_holders = 48;

// The holders of a level, in the thread's room for them (`widthown`).
template <int W> struct leadholders {
  leadholder<W> *at;
  int count; // -1 when the level does without them
  int room;  // the most it may take
};

template <int W> struct classslot {
  counts<W> key;           // a word's letters, guards set; all zero in an empty slot
  int32_t latest;          // the latest position of a word with these letters
  int32_t latestinteresting; // the same among the interesting words, or no_lead
};

// The tag of a slot of kept states: empty, taken by a thread that is
// writing it, or (above 0) holding kept state tag - 1.  Read with acquire,
// stored with release: the key and the state come before it.
inline constexpr int32_t slot_empty = 0;
inline constexpr int32_t slot_busy = -1;

template <int W> struct stateslot {
  counts<W> key;  // letters left, guards set
  int32_t tag;    // slot_empty, slot_busy or the kept state + 1
  int32_t latest; // the position of its last choice, its latest lead; no_lead when it has none
};

// The tables of one packed width that every search thread reads: built
// once by preparedeep(), read-only afterwards.
template <int W> struct widthtables {
  entry<W> *all;      // every candidate that can be placed, in search order
  size_t arenaroom;   // entries the lists of the open levels may take, on each thread
  size_t slots;       // slots of each thread's table of latest leads
  size_t statelimit;  // slots of the table of kept states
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
  int32_t shorter[26][longest_word + 2]; // [c][len]: the holders of 'A' + c with fewer than len letters, which come first
  int8_t letterof[W][64]; // the letter whose guard is at this bit, or -1
  counts<W> guardof[26];  // the guard bit of each letter of the phrase alone
  classslot<W> *classes; // the usable words by their letters, in a limited run; or null
  size_t classmask;
  counts<W> *classlist; // the letters of each of those classes, guards clear, shorter first; or null
  size_t classstart[longest_word + 2]; // [len]: the first of len letters in it
  size_t classcount;
};

// A filter of two-word sums as built: written only before it is
// published, and freed when the last thread that holds it lets it go.
struct twowordfilter {
  uint64_t *table;
  size_t mask;
  uint64_t sizes;  // bit n set when it holds the sums of n letters
  int32_t holders; // threads that hold it, and one more while it is the latest; under the lock
};

// A table of two-word sums that one thread fills while the filter is
// built, put into the filter at the end.
struct twowordsheet {
  uint64_t *table;
  twowordsheet *next;
};

// The filter of two-word sums of the run, one for every thread (see
// "Sharing the filter of two-word sums").  Every field but `lock` is read
// and written as an atomic.
struct twowordshare {
  twowordfilter *latest; // the latest built, or null: stored under the lock (release), read with acquire
  uint64_t asked;        // bit n set when any thread asked for the sums of n letters
  uint64_t wait;         // two-word proofs of sizes it lacks left before it is built (again)
  int32_t building;      // 1 while it is being built
  int32_t givenup;       // 1 once it was too full or memory ran out: it is not built again
  std::mutex lock;       // held to change `latest` and the holders of any filter
  // The build under way, in parts that any thread may take: first the
  // pairs are counted, then the table is filled.  `ticket` holds the phase
  // (0 idle, 1 counting, 2 filling), the parts of the build and the next
  // part to take, so that a thread that takes a part learns from the
  // ticket alone whether it is one; the rest is written before the phase
  // is opened (release) and stays as it is until its last part is done.
  uint64_t ticket;
  uint64_t sizes;        // the sizes it is built with
  uint64_t room;         // the sums the table may hold
  twowordfilter *filling; // the filter being filled
  uint64_t pairs;        // pairs counted so far (atomic)
  uint32_t done;         // parts of the phase done (atomic)
  int32_t ownfiller;     // 1 once a thread fills the filter's own table (atomic)
  int32_t overfull;      // 1 once the sums passed `room`, or memory ran out (atomic)
  twowordsheet *sheets;  // the tables the other threads fill, under the lock
};

// The tables of one packed width that are one search thread's own.
template <int W> struct widthown {
  entry<W> *arena;    // the lists of the open levels, one after another
  size_t arenaroom;   // entries the arena holds
  size_t arenaused;   // entries the open levels take
  leadslot<W> *leads; // latest leads known, or null
  size_t leadmask;
  leadholder<W> *held; // the holders of the open levels' rarest letters (findholders()), one level after another
  size_t heldroom;     // holders it has room for
  size_t heldused;     // holders the open levels take
  // The filter of two-word sums it holds (twowords.cpp), copied out of
  // it so that a look-up reads nothing that another thread writes.
  twowordfilter *twowordsheld; // or null
  const uint64_t *twowords;
  size_t twowordsmask;
  uint64_t twowordsizes;  // bit n set when it holds the sums of n letters; 0 without it
  uint64_t twowordsasked; // bit n set when this thread asked for the sums of n letters
  uint64_t twowordswait;  // proofs of sizes it lacks this thread may still make before it looks again
};

// The tables of one packed width in the shared store: written by every
// thread, each slot published whole (see "Sharing the store").
template <int W> struct widthstore {
  stateslot<W> *states; // the kept states by their letters, or null
  size_t statemask;
};

// Of four things kept one per packed width (1, 2, 4 and 7, in that
// order), the one of width W.
template <int W, typename T1, typename T2, typename T4, typename T7>
inline auto &ofwidth(T1 &w1, T2 &w2, T4 &w4, T7 &w7) {
  if constexpr (W == 1) {
    return w1;
  } else if constexpr (W == 2) {
    return w2;
  } else if constexpr (W == 4) {
    return w4;
  } else {
    return w7;
  }
}

// ---- The tables of the whole search: shared -----------------------------------

// Built once by preparedeep() from the phrase state, the candidate store,
// the range table and the settings as they stand; every search thread
// reads them, none writes them.
struct searchtables {
  int32_t total;          // candidates that can be placed, in search order
  uint64_t *text8;        // per position: its text (putword()) padded to 8 bytes; of a longer one, 8 letters
  uint8_t *textlen;       // per position: bytes of its text
  const char **texts;     // per position: the word in the candidate store
  int16_t *flags;         // per position: its interesting flag
  uint32_t *wordletters;  // per position: bit c set when the word holds 'A' + c
  uint64_t *letterbits;   // [k * 26 + c]: bit j set when the word at position 64 k + j holds 'A' + c
  int32_t *positions[longest_word + 1]; // per length and index: the position, or -1
  int32_t shortstart[longest_word + 1]; // [len]: the first position of a word of len letters or fewer
  rangeentry *after;      // [n * after_width + len]: rangeat(n, min(n, len))
  uint32_t *leaders;      // [n]: bit len set when a word of length len can lead n letters
  int packwords;          // 64-bit words of the packed form in use
  bool limited;           // -x, -w or -i can reject an anagram of this phrase
  int keepletters;        // letters left up to which states are kept
  int shortest;           // the shortest usable length
  int longest;            // the longest usable length
  int32_t *wordsin;       // [n]: the most words that n letters can make, n / shortest
  size_t longestentry;    // bytes of the longest entry of this phrase's words, the newline included
  widthtables<1> width1;
  widthtables<2> width2;
  widthtables<4> width4;
  widthtables<7> width7;
  // The tables of packed width W.
  template <int W> widthtables<W> &width() { return ofwidth<W>(width1, width2, width4, width7); }
  template <int W> const widthtables<W> &width() const { return const_cast<searchtables *>(this)->width<W>(); }
};

// Runs `job`, a generic lambda with one template parameter `int W`, with
// the packed width of `d`.
template <typename F> inline decltype(auto) withwidth(const searchtables &d, F &&job) {
  switch (d.packwords) {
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

// ---- What one search thread owns ------------------------------------------------

struct choice;
struct keptstate;
struct choicecounts;
struct sharedstore;

struct statetext;

// The kept states of the shared store (kept.cpp): their room is taken
// whole at the start, and each thread takes its share of it with an
// atomic count (the counts are read and written as atomics).
struct keptstore {
  choice *choices;       // the choices of every kept state
  size_t choicesused;
  size_t choicelimit;    // choices the store may hold
  keptstate *kept;       // the kept states
  size_t keptcount;
  size_t keptlimit;      // kept states the store may hold: half its table's slots
  choicecounts *tallies; // [k]: the counts from choices[k] on; null in a run without limits
};

// What one search thread keeps of its own of the kept states: the
// choices of the states it is building, and the text of their
// completions for the plain output, which each thread builds for the
// states it writes (kept.cpp).
struct keptown {
  choice *scratch;       // choices of the states being built
  size_t scratchroom;
  size_t scratchused;
  char *texts;           // the lines of the kept states' completions, or null before the first
  size_t textsused;
  uint32_t *textat;      // [k]: where the lines that choices[k] leads start in `texts`
  statetext *textof;     // [index]: whether kept state `index` has its lines here, and where they end
};

// How the letter deadlines of a thread's levels (walk.cpp) pay: over a
// window of words tested, how many they passed over; while they pass over
// too few, a thread's levels do without them and try again later.
struct deadlinecount {
  int32_t tested;  // words tested in this window
  int32_t skipped; // of them, passed over
  int32_t off;     // levels left to do without them; 0 while they are used
};

// How the holders of a thread's walked levels (findholders()) pay: over a
// window of holders found, each at the cost of a latest lead, how many
// words of those levels they passed over; while they pass over fewer words
// than they cost, the levels do without them and try again later.
struct heldcount {
  int32_t found;   // holders found in this window
  int32_t skipped; // words passed over because of them
  int32_t off;     // levels left to do without them; 0 while they are used
};

class searchhooks;
class secondwords;
class taskpart;

// A level open on a thread that walks a part (taskpart): the words it
// walks and the end of those it has still to try, for a split asked for
// to be made at the deepest level with enough work left.
struct openlevel {
  const void *list;
  const void *stop;
  int n;
};

// Something the walk of a part must look at after each word below it:
// bit walk_splitasked, a worker waits for work; bit walk_yield, the
// writer waits for an earlier leading word, and the part is to be given
// back; bit walk_cut, the part was cut at the level `cutdepth`, which now
// stops at `cutstop`, and every level above it returns.
inline constexpr uint8_t walk_splitasked = 1;
inline constexpr uint8_t walk_cut = 2;
inline constexpr uint8_t walk_yield = 4;

// Where a thread that walks a part stands with it.
struct partwalk {
  int onfrom;            // the depth at which the words on the stack still follow the `from` point, or 0
  int onto;              // the same for the `to` point
  uint8_t event;         // walk_splitasked, walk_yield, walk_cut
  int cutdepth;
  const void *cutstop;
  openlevel levels[split_depth + 1]; // by depth
  // The second words of its leading word, the list that the level below
  // it walks, for where the thread stands among them (secondplace()); null
  // while that level has walked no list (it was a kept state).
  int seconddepth; // the depth of that level: where the second word goes on the stack
  const void *seconds;
  int32_t secondcount;
};

// Everything one search thread changes while it searches: its word stack
// and output line, the lists of its open levels, its latest leads, the
// lines of kept states it writes, its count to the next look at the keys.  The walk, the latest
// leads and the kept states are handed it by reference; the shared tables
// are reached through `tables`, the shared store through `store`.
struct searchthread {
  const searchtables *tables; // the tables every thread reads
  searchhooks *hooks;         // what it is handed: where its entries go, how it looks at the keys
  secondwords *part;          // the second words of its leading word it walks, or null for all of them
  taskpart *task;             // on a worker, the part of the search under its leading word it walks, or null
  partwalk walk;              // where it stands in that part
  const char **words;         // the word stack
  int16_t *flags;             // the interesting flag of each word on it
  int16_t depth;              // the words on it
  char *line;                 // the output line of the words on the stack
  uint32_t *lineend;          // [depth]: bytes of line that the first depth words take
  int32_t pollcount;          // candidates left until the next look at the keys
  bool stopped;               // set by an early return of the levels below; cleared by their caller
  bool fastout;               // entries go out through appendentry(), not through the hooks
  deadlinecount dead;         // what the letter deadlines of its levels have saved lately
  heldcount held;             // what the holders of its walked levels have saved lately
  sharedstore *store;         // the kept states of every thread
  keptown kept;
  widthown<1> own1;
  widthown<2> own2;
  widthown<4> own4;
  widthown<7> own7;
  // Its tables of packed width W.
  template <int W> widthown<W> &own() { return ofwidth<W>(own1, own2, own4, own7); }
};

// ---- The store every search thread shares ------------------------------------

// The kept states of the run (see "Sharing the store"), set up by
// preparedeep() with the shared tables.
struct sharedstore {
  keptstore kept;
  twowordshare twowords;
  widthstore<1> width1;
  widthstore<2> width2;
  widthstore<4> width4;
  widthstore<7> width7;
  // The tables of packed width W.
  template <int W> widthstore<W> &width() { return ofwidth<W>(width1, width2, width4, width7); }
};

template <int W> inline size_t slotof(const counts<W> &key) {
  uint64_t h = 0;
  for (int k = 0; k < W; k++) {
    h = (h ^ key.w[k]) * 0x9E3779B97F4A7C15u;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

// A kept state found in the store: its index, or -1 when it is not there,
// and its latest lead.
struct keptref {
  int32_t index;
  int32_t latest;
};

// The kept state of `left`, as far as it is published.  A slot taken by a
// thread still writing it may be this state or another; it is passed over,
// so a state being published may be missed, and is then built again.
template <int W> inline keptref findstate(const widthstore<W> &s, const counts<W> &left) {
  for (size_t k = slotof(left);; k++) {
    stateslot<W> &slot = s.states[k & s.statemask];
    const int32_t tag = std::atomic_ref<int32_t>(slot.tag).load(std::memory_order_acquire);
    if (tag == slot_empty) {
      return {-1, no_lead};
    }
    if (tag != slot_busy && same(slot.key, left)) {
      return {tag - 1, slot.latest};
    }
  }
}

// Asks for the slot where findstate() starts to look for `left`, so that
// it is in the cache by the time it is looked at.
template <int W> inline void prefetchstate(const widthstore<W> &s, const counts<W> &left) {
  __builtin_prefetch(&s.states[slotof(left) & s.statemask]);
}

// Where the sum `key` lies in a filter of two-word sums of mask + 1
// words: the word, and the two bits in it.
struct sumbits {
  size_t word;
  uint64_t bits;
};

template <int W> inline sumbits sumbitsof(const counts<W> &key, size_t mask) {
  const uint64_t h = static_cast<uint64_t>(slotof(key)) * 0xD6E8FEB86659FD93u;
  return {static_cast<size_t>(h >> 12) & mask, uint64_t{1} << (h & 63) | uint64_t{1} << ((h >> 6) & 63)};
}

// True when the thread's filter of two-word sums holds the sums of n
// letters and `left` is none of them: no two usable words make it.
template <int W> inline bool notwowords(const widthown<W> &o, const counts<W> &left, int n) {
  if (((o.twowordsizes >> n) & 1u) == 0) {
    return false;
  }
  const sumbits at = sumbitsof(left, o.twowordsmask);
  return (o.twowords[at.word] & at.bits) != at.bits;
}

// The letters that `left` still holds: bit c for 'A' + c.
template <int W> inline uint32_t lettersleft(const widthtables<W> &s, const counts<W> &left) {
  uint32_t letters = 0;
  for (int k = 0; k < W; k++) {
    for (uint64_t held = ((left.w[k] ^ s.guards.w[k]) + s.fill.w[k]) & s.guards.w[k]; held != 0; held &= held - 1) {
      letters |= uint32_t{1} << s.letterof[k][std::countr_zero(held)];
    }
  }
  return letters;
}

// The lengths of the words a level tries, from hi down to lo (none when lo
// is above hi), and the shortest that the levels below it may still use.
struct levellengths {
  int lo;
  int hi;
  int shortest;
};

// The lengths of the level after a word of length `placed`, with n letters
// left and the bounds `b`, on the tables `d`.  Only lengths from the range table's max down
// to its min occur in any completion.  The next word is the longest of
// the rest, so within the words still allowed it takes a share of the
// letters at least, and it leaves enough letters for the words still
// required; no word of a completion within the words allowed is so short
// that the others cannot take the rest, which bounds the lists of the
// levels below.
inline levellengths lengthsbelow(const searchtables &d, int n, int placed, const wordbounds &b) {
  const rangeentry e = d.after[n * after_width + placed];
  if (e.min == 0) {
    return {1, 0, 0};
  }
  levellengths l{e.min, e.max, e.min};
  if (b.most < n) {
    const int share = (n + b.most - 1) / b.most;
    l.lo = share > l.lo ? share : l.lo;
    const int32_t rest = n - d.longest * (b.most - 1);
    l.shortest = rest > l.shortest ? rest : l.shortest;
  }
  if (b.least > 1) {
    const int32_t room = n - (b.least - 1) * d.shortest;
    l.hi = room < l.hi ? room : l.hi;
  }
  return l;
}

// The bounds of the level below the words on t's stack.
wordbounds stackbounds(const searchthread &t);

// The tables of the run, built by preparedeep().
const searchtables &sharedtables();

// The search's own thread, the one preparedeep() readies.
searchthread &ownthread();

// The hooks of the search's own thread: its entries go to the output, with
// the words given with -u put back in, and it looks at the keys itself.
searchhooks &ownhooks();

// ---- Placing words and writing anagrams -------------------------------------

// The word stack of a thread: its two arrays, which never move while the
// search runs, so that a level takes them once and not for each word.
struct wordstack {
  const char **words;
  int16_t *flags;
};
inline wordstack stackof(const searchthread &t) { return {t.words, t.flags}; }

// The text of the word at position `id` in an entry, as putword() writes
// it (output/entry.h), at `at`; returns the bytes it takes.  A shorter
// word is written as 8 bytes all the same, so `at` must have room for 8.
inline uint8_t putposition(char *at, const searchtables &d, int32_t id) {
  const uint8_t size = d.textlen[id];
  std::memcpy(at, &d.text8[id], sizeof d.text8[id]);
  // A word of eight letters or more goes on from the store, then what
  // ends it.
  if (size > sizeof d.text8[id]) {
    std::memcpy(at + sizeof d.text8[id], d.texts[id] + sizeof d.text8[id], size - 1 - sizeof d.text8[id]);
    at[size - 1] = word_end;
  }
  return size;
}

inline void push(searchthread &t, const searchtables &d, const wordstack &stack, int32_t id, int depth) {
  stack.words[depth] = d.texts[id];
  stack.flags[depth] = d.flags[id];
  const uint8_t size = putposition(t.line + t.lineend[depth], d, id);
  t.lineend[depth + 1] = t.lineend[depth] + size;
  t.depth = static_cast<int16_t>(depth + 1);
}

// The anagram of the `depth` words on t's stack.
inline anagram anagramof(const searchthread &t, int depth) {
  return {t.words, t.flags, static_cast<int16_t>(depth), t.line, t.lineend};
}

// The anagram `a`, the words given with -u among them.
void emitgiven(const anagram &a);

// Readies emitgiven() for entries of up to `longest` bytes.
void preparegiven(size_t longest);

// The anagram of the `depth` words on the stack.  In the plain layout with
// no marks and no given words (`fastout`) an entry is the line and a
// newline, the rule deciding by the number of words alone; everything
// else goes where the thread's hooks say, and through the same rule
// (output/entry.h) there.
inline void emit(searchthread &t, int depth) {
  if (!t.fastout) {
    // A stop of the hooks is seen at the very next candidate.
    if (!t.hooks->entry(anagramof(t, depth))) {
      t.stopped = true;
      t.pollcount = 1;
    }
    return;
  }
  const entrywords e{depth, t.flags, t.line, t.lineend};
  if (markentry<false>(e).passes) {
    appendentry<false>(e, no_marks);
  }
}

// ---- Keys --------------------------------------------------------------------

// Asks the thread's hooks about the keys, with `w` the candidate about to
// be tried; true when the search must stop, and t.stopped is then set.
bool answerkeys(searchthread &t, const char *w);

// Counts one candidate towards the next look at the keys: every poll_every
// candidates, and the very next one after a key was answered, so that keys
// typed together are answered one candidate apart.  True when the search
// must stop.
inline bool pollstop(searchthread &t, const char *w) { return --t.pollcount == 0 && answerkeys(t, w); }

// ---- The parts ---------------------------------------------------------------

// Ends the run with the search's message for a failed allocation.
[[noreturn]] void outofmemory();

// malloc() that ends the run with the search's message when it fails.
void *allocatebytes(size_t n);
template <typename T> T *allocate(size_t n) { return static_cast<T *>(allocatebytes(n * sizeof(T))); }

// A length the range table counts: within the limits, with candidates.
bool usablelength(int len);

// Whether the latest lead of the letters `left` (n letters) over the
// completions that meet `b` is `from` or later: a position of `from` or
// later when it is, the lead of a completion; one before `from` when it is
// not.  Looks at the keys while it works; when they stop the search it
// gives up with any_lead, which prunes nothing, and t.stopped set.
// A run without limits takes the instance that leaves the bounds alone.
template <int W, bool LIMITED>
int32_t findlead(searchthread &t, const counts<W> &left, int n, wordbounds b, int32_t from);
template <int W>
inline int32_t latestlead(searchthread &t, const counts<W> &left, int n, const wordbounds &b, int32_t from) {
  return t.tables->limited ? findlead<W, true>(t, left, n, b, from) : findlead<W, false>(t, left, n, b, from);
}

// The same for a level that is walked, but when the latest lead is `from`
// or later, that latest lead itself (no word after it leads a completion
// that meets `b`, so the level stops there), and what its words need:
// the holders of its rarest letter from `from` on (`held`, the latest
// first), each with the latest lead of what it leaves.  Every completion
// that a word of the level leads holds one of them, at that word's
// position or later and fitting with it, so a word with no such holder
// is passed over without a proof.  Finding them costs a latest lead for
// each, where the question alone stops at the first completion.  More
// than held.room of them, or a set of letters settled without looking at
// its holders, leaves held.count at -1: the level then does without.
template <int W, bool LIMITED>
int32_t findholders(searchthread &t, const counts<W> &left, int n, wordbounds b, int32_t from, leadholders<W> &held);

// Whether the word `p` may lead a completion of the level whose holders
// are `h`: either it is a holder itself, and what it leaves has a
// completion from just after it (from it, when a word may come twice), or
// a later holder fits beside it and leaves letters with a completion that
// starts no earlier than `p`.
template <int W> inline bool mayleadwith(const leadholders<W> &h, const entry<W> &p, const counts<W> &guards) {
  for (int k = 0; k < h.count; k++) {
    const leadholder<W> &x = h.at[k];
    if (x.id < p.id) {
      return false;
    }
    if (x.id == p.id ? x.latest >= p.id + NO_DUPES : x.latest >= p.id && fits(x.rest, p.v, guards)) {
      return true;
    }
  }
  return false;
}


// Sets up an empty store of kept states: room for the states of a table
// of `slots` slots, with the counts of a limited run.  False when memory
// ran out.
bool preparekept(keptstore &k, bool limited, size_t slots);

// Frees the store of kept states.
void releasekept(keptstore &k);

// Sets up a thread's own part of the kept states: room to build the
// choices of states whose lists take `lists` entries; the lines come when
// they are first written.  False when memory ran out.
bool preparekeptown(keptown &k, size_t lists);

// Frees a thread's own part of the kept states.
void releasekeptown(keptown &k);

// Keeps the state of `left` (n letters), which is not kept yet, with all
// its choices, taken from every candidate that fits it; and every state
// below it that they lead to.  Returns its index, or -1 when the room for
// kept states has run out or the search was stopped.
template <int W> int32_t keep(searchthread &t, const counts<W> &left, int n);

// Walks kept state `index` from position `from` on, after the words on
// the stack, leaving out the completions that do not meet `b`.
void replayfrom(searchthread &t, int32_t index, int32_t from, const wordbounds &b);

// The list of the classes of usable words (`classlist`), from `classes`.
template <int W> void prepareclasslist(widthtables<W> &s);

// The two-word proofs the threads make before the filter of two-word
// sums is built: about what the building costs.
template <int W> uint64_t twowordswait(const widthtables<W> &s);

// Called when the thread has made the proofs it may make without the
// filter of two-word sums holding `size`: it notes the sizes it asked
// for, takes the latest filter when another thread has built one, and
// may then make a few more proofs without it; or, once the run's proofs
// are all made, builds the filter with every size asked for so far and
// publishes it, without one when it would be too full.
template <int W> void lacktwowords(searchthread &t, uint64_t size);

// Lets go of the filter of two-word sums the thread holds.
void releasetwowords(sharedstore &store, twowordfilter *&held);

// False when `left` (n letters) is certainly not the letters of two usable
// words: one look-up in the filter of two-word sums; true when they may
// be, or when the filter lacks their size.  A size it lacks is noted, and
// once enough proofs have waited the filter is built again with it.
// Inline, since it is asked before nearly every two-word proof.
template <int W> inline bool maybetwowords(searchthread &t, const counts<W> &left, int n) {
  widthown<W> &o = t.own<W>();
  // Two words of up to longest_word letters each: n is below 64.
  const uint64_t size = uint64_t{1} << n;
  if ((o.twowordsizes & size) == 0) {
    o.twowordsasked |= size;
    if (o.twowordswait != 0) {
      o.twowordswait--;
      return true;
    }
    lacktwowords<W>(t, size);
  }
  return !notwowords(o, left, n);
}
