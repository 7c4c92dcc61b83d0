#pragma once

// Search: the recursive anagram search with its key commands, and the
// status display and key reading that it calls.  It runs on the thread it
// is called on; threads/ runs it on several (-j), through this interface.

#include <cstddef>
#include <cstdint>

#include "output/entry.h"

extern int16_t OUTERMOST_LEN;   // length of the outermost word now tried
extern int32_t OUTERMOST_INDEX; // its index among the candidates of that length

// A point in the search order of the leading words: the start of leading
// word `lead`, or with `second` above 0 the start of its second word at
// that place in the level below it (the places that the -j tasks split).
struct shardcut {
  int32_t lead;
  int32_t second;
};

// Readies the search of a run from the start point of computebegin(),
// with no word placed but the words given with -u; reads its first length
// from STARTLEN.  Lists the leading words, builds the tables and readies
// the search's own thread.  The run searches from *from up to *to: all of
// LEADINGWORDS, or its piece of them under --shard, which may begin or
// end inside a leading word.  False when there is nothing to search: the
// given words used up every letter, and their one anagram has been written
// (by the first piece of a shard run).  finishdeep() ends the run either
// way.
bool beginsearch(int32_t index, int16_t endlen, shardcut *from, shardcut *to);

// The outermost level on the search's own thread, the search without -j:
// the leading words from `from` up to `to`, each with its status line and
// its look at the keys, and everything under each.  A leading word that
// `from` cuts is taken up from that second word on, without its status
// line, which the piece before shows; one that `to` cuts is walked up to
// that second word.
void searchleading(shardcut from, shardcut to);

int16_t getkey();                  // one key; extended keys as 256 + scan code
void status(const char *s);        // status line by STATUS, at each outermost word
void currentword(const char *const *words, int16_t count, const char *s); // "Testing '...'", the words placed, then s
void percentdone();                // "  %ld of %ld (%ld%% done)"
void howmanyout();                 // "  %lu output"
void allstatus(const char *const *words, int16_t count, const char *s); // the full status line of the ? key
void showactivekeys();             // the help block of keys

// Resets the search's own state to program start (tests).
void resetsearch();

// ---- The progress line (--progress) -------------------------------------------

// Starts it for a search of the leading words first..last-1, weighted by
// estimatework(); nothing without --progress (or under --quiet).
void startprogress(int32_t first, int32_t last);

// Leading word k is being written, `done` of its `count` second words
// behind it (count 0: not known).  Called by the thread that writes.
void progressat(int32_t k, int32_t done, int32_t count);

// Called where the keys are polled: redraws the line when it is due, by a
// cheap clock read every few calls.
void progresstick();

// Clears the line at the end of the search.
void endprogress();

// The second words of leading word k for the search's own thread to walk,
// all of them, one at a time, so that the line moves inside the word; null
// without the line, and the word is walked as always.
class secondwords;
secondwords *progresspart(int32_t k);

// ---- Leading words -----------------------------------------------------------

// The leading words of a run are the candidates that the outermost level
// takes up from its start point, in search order: at each length that can
// lead an anagram, those whose letters all occur in the phrase, from the
// start index on at the start length.  Each gets its status line, whether
// or not it leads any anagram.  -b names the first of them, and --shard
// cuts them into pieces.
struct leadingword {
  int16_t len;   // its length
  int32_t index; // its index among the candidates of that length
};

extern leadingword *LEADINGWORDS; // the leading words of this run, in search order
extern int32_t LEADINGCOUNT;      // how many there are

// Lists the leading words from the start point: STARTLEN, `index` at that
// length, down to `endlen`, with no word placed.
void findleadingwords(int32_t index, int16_t endlen);

// A relative estimate of the work under each leading word, LEADINGCOUNT
// of them into `work`, from the words that can follow it at the level
// below it (the lengths that level tries under -a, -m, -x, -w and -i) and
// the words still to come.  The same on every machine for the same run.
// Needs the search's tables (preparedeep()).  A signal cuts it short.
void estimatework(uint64_t *work);

// Called by estimatework() before each leading word, when set: the tests
// send a signal at a chosen point of the estimate through it.
extern void (*ESTIMATEHOOK)(int32_t lead);

// Piece k of n (1 <= k <= n), from *first up to *last: contiguous pieces
// in search order, of about equal estimated work, cut between leading
// words or, in a leading word that holds much of the work, between its
// second words; some may be empty.  After a signal, empty.
void shardpiece(int16_t k, int16_t n, shardcut *first, shardcut *last);

// ---- Packed letter counts ------------------------------------------------

// Letter counts packed into a few 64-bit words, for the levels of the
// search below the outermost one.
//
// Each letter of the phrase owns a field just wide enough for its count in
// the phrase, with a guard bit on top.  The letters left are kept with every
// guard bit set; a word's counts have them clear.  Subtracting a word whose
// letters are all there leaves every guard set, and a word that needs some
// letter more often than it is left clears that letter's guard, without
// borrowing from the field above.  So the fit test and the take-out are one
// subtraction and one AND per 64-bit word.


template <int W> struct counts {
  uint64_t w[W];
};

template <int W> inline counts<W> minus(const counts<W> &a, const counts<W> &b) {
  counts<W> r;
  for (int k = 0; k < W; k++) {
    r.w[k] = a.w[k] - b.w[k];
  }
  return r;
}

// True when `left` minus `word` keeps every guard of `guards`: the word fits.
template <int W> inline bool fits(const counts<W> &left, const counts<W> &word, const counts<W> &guards) {
  uint64_t lost = 0;
  for (int k = 0; k < W; k++) {
    lost |= ~(left.w[k] - word.w[k]) & guards.w[k];
  }
  return lost == 0;
}

template <int W> inline bool same(const counts<W> &a, const counts<W> &b) {
  uint64_t diff = 0;
  for (int k = 0; k < W; k++) {
    diff |= a.w[k] ^ b.w[k];
  }
  return diff == 0;
}

// Where one letter's field lies.
struct letterfield {
  uint8_t word;  // which 64-bit word
  uint8_t shift; // lowest bit of the field
  uint8_t width; // bits, the guard included; 0 for a letter not in the phrase
};

// The fields of 'A' to 'Z' for the letter counts `histogram` ('A' at index
// 0), and the number of 64-bit words they take.  Each field holds its
// letter's count and a guard bit; no field straddles two words.
struct letterlayout {
  letterfield field[26];
  int words;
};
letterlayout layoutletters(const int16_t histogram[26]);

// Widths of the packed forms the search is built for; a layout is run with
// the smallest that holds it.  Sixteen bits per letter cover any count a
// phrase can have, four fields to a word, so seven words always do.
inline constexpr int pack_widths[] = {1, 2, 4, 7};

// The counts of the letters of `w` (up to its NUL) in the layout, guards
// clear.  False when `w` holds a letter the layout has no field for or
// needs a letter more often than `limit` allows (`limit` as `histogram`).
template <int W>
bool packword(const letterlayout &layout, const int16_t limit[26], const char *w, counts<W> *out) {
  int16_t need[26] = {};
  for (const char *p = w; *p != '\0'; p++) {
    const int c = static_cast<unsigned char>(*p) - 'A';
    if (c < 0 || c >= 26 || layout.field[c].width == 0 || ++need[c] > limit[c]) {
      return false;
    }
  }
  counts<W> r{};
  for (int c = 0; c < 26; c++) {
    if (need[c] != 0) {
      r.w[layout.field[c].word] += static_cast<uint64_t>(need[c]) << layout.field[c].shift;
    }
  }
  *out = r;
  return true;
}

// The guard bit of every field.
template <int W> counts<W> guardbits(const letterlayout &layout) {
  counts<W> r{};
  for (const letterfield &f : layout.field) {
    if (f.width != 0) {
      r.w[f.word] |= uint64_t{1} << (f.shift + f.width - 1);
    }
  }
  return r;
}

// Below each guard bit, every bit of its field: added to counts with clear
// guards, it sets exactly the guards of the letters that are there at all.
template <int W> counts<W> lowfill(const letterlayout &layout) {
  counts<W> r{};
  for (const letterfield &f : layout.field) {
    if (f.width != 0) {
      r.w[f.word] |= ((uint64_t{1} << (f.width - 1)) - 1) << f.shift;
    }
  }
  return r;
}

// ---- The levels below the outermost one -------------------------------------

// The levels of the search below the outermost one, and what the outermost
// level, the threads of -j (threads/) and the benchmarks share with them.
// A search thread is opaque here: its parts are in search/deep.h.
//
// The outermost level walks the candidate store exactly as the search order
// and the status line require.  Below it nothing but the anagrams written
// can be seen, so the deeper levels work on lists of their own: each level
// hands on only the candidates that still fit the letters left, in search
// order, and a branch that provably has no completion is not entered.


// Limits of the memory the search takes for itself, each with a slower
// way round when it is reached that writes the same anagrams.  Tests make
// them small to drive every way round.
extern size_t DEEPLISTBYTES; // the lists of the open levels; beyond it a level tests each word of its parent's list
extern size_t DEEPCHOICES;   // choices of kept states; beyond it new states are searched level by level
extern int DEEPKEEPLETTERS;  // letters left up to which a state is kept, its choices built once and walked again
extern size_t DEEPTEXTBYTES; // the lines of kept states' completions; beyond it a state is walked choice by choice
extern size_t DEEPSTATESLOTS; // slots the table of kept states may grow to; beyond half of them no state is kept
extern size_t DEEPPAIRBYTES;  // the filter of two-word sums of a limited run, one for every thread; beyond it the proofs go on without
extern size_t DEEPPAIRSHARE;  // the filter is built after 1/DEEPPAIRSHARE as many two-word proofs as pairs of word classes
extern size_t DEEPHOLDERS;     // each thread's room for the holders of its open levels' rarest letters; beyond it a level does without

struct searchthread;

// What a look at the keys from below the outermost level answers.
enum pollanswer {
  poll_nothing, // no key waiting
  poll_answered, // a key was answered; go on with this candidate
  poll_stop,    // the levels below must return at once
};

// An anagram as the search hands it on: its n words, their interesting
// flags, and the text of its words, each followed by a blank, with
// ends[k] the bytes that the first k of them take.
struct anagram {
  const char *const *words;
  const int16_t *flags;
  int16_t n;
  const char *text;
  const uint32_t *ends;
};

// The anagram `a` as the rule and the text of an entry see it (output/entry.h).
inline entrywords entryof(const anagram &a) { return {a.n, a.flags, a.text, a.ends}; }

// What a search thread is handed by whoever runs it: where the anagrams
// go that do not take the fast path, and how it looks at the keys.  The
// search itself does not know who runs it.
class searchhooks {
public:
  // An anagram found; false when the search must stop.
  virtual bool entry(const anagram &a) = 0;
  // Called every few candidates below the outermost level, with the
  // candidate about to be tried.  After poll_answered the next candidate
  // asks again, so that keys typed together are answered one candidate
  // apart, as at the outermost level.
  virtual pollanswer poll(searchthread &t, const char *w) = 0;

protected:
  ~searchhooks() = default;
};

// The place of the second word after the last, whatever their count: a
// part that runs to the end of its leading word's second words.
inline constexpr int32_t all_second = INT32_MAX;

// The second words of a leading word that a search thread walks, one at a
// time, at the level below it: by their place in the list that level
// walks, from first() up to last(), with a call of between() after each,
// which may give some of the rest away (last() then comes down).
class secondwords {
public:
  virtual int32_t first() = 0;
  virtual int32_t last() = 0;
  // All of them: the states kept below the leading word may be walked whole.
  virtual bool whole() = 0;
  // After a second word, with the next at place `next` of `count`.
  virtual void between(int32_t next, int32_t count) = 0;

protected:
  ~secondwords() = default;
};

// A worker's part of the search under a leading word: the completions
// between two points of the search order, from its `from` point on and
// before its `to` point.  A point is a path of words below the leading
// word, by their positions; paths compare word by word, and a path comes
// before every longer path that starts with it.  An empty `from` is the
// start, an empty `to` the end.  Paths are cut no deeper than split_depth
// words.
inline constexpr int split_depth = 32;
struct searchpath {
  int16_t len;
  int32_t at[split_depth]; // at[k]: the position of the word below the leading word at depth k + 1
};

// Whether point a comes before point b, read as a `to` point: an empty b
// is the end, after every other.
bool beforeend(const searchpath &a, const searchpath &b);

// The part of the search under a leading word that a search thread walks,
// and what it may give away of it.  The levels on the paths of its two
// points walk their words one at a time and keep no state; the others
// walk as ever.  When asked to, the walk gives away the untried half of
// the deepest open level that still has enough work, with the rest of
// the part after that level, and ends its own part at the half it keeps.
class taskpart {
public:
  virtual const searchpath &from() = 0;
  virtual const searchpath &to() = 0;
  // Looked at every few candidates: a worker waits for work this part
  // could give.
  virtual bool splitwanted() = 0;
  // And: the writer waits for an earlier leading word; all of the part
  // that is left is to be given back.
  virtual bool yieldwanted() = 0;
  // Gives away the completions from point `cut` on, up to `after` as one
  // part, and, when `rest`, from `after` on to the end of this part as
  // another; this part then ends at `cut`.  False when it cannot (no
  // memory, or the part is dropped).
  virtual bool giveaway(const searchpath &cut, const searchpath &after, bool rest) = 0;

protected:
  ~taskpart() = default;
};

// The point of the anagram of the first `depth` words on t's stack, the
// leading word the first of them; false when it is deeper than a point
// can be.
bool stackpoint(const searchthread &t, int depth, searchpath *out);

// Where t stands among the second words of the leading word of its task
// (searchtask()): the place of the second word on its stack in the list
// that the level below the leading word walks, and the count of that
// list, as the search's own thread tells secondwords::between().  False
// when it is not known: no second word on the stack, or that level was a
// kept state and walked no list.
bool secondplace(const searchthread &t, int32_t *place, int32_t *count);

// The stack that a thread running the search needs for the phrase: it
// goes one call deeper for every word it places.
size_t searchstackbytes();

// Builds the search's tables from the phrase state, the candidate store,
// the range table and the settings as they stand, and readies the search
// thread of the outermost level (the one that runs the search without -j)
// with the word stack as it is then (WORDARRAY, with the words given with
// -u).  Called when the outermost level starts.
searchthread &preparedeep();

// Writes out what the search has left in the output buffer; called when
// the outermost level returns.
void finishdeep();

// Position of candidate j of length len in the search order, or -1 when
// the word can never be placed: it needs a letter the phrase lacks, or
// needs one more often than the phrase has it.
int32_t candidateposition(int16_t len, int32_t j);

// A search thread of its own on the tables preparedeep() built, with an
// empty word stack, handed `hooks`; null when memory ran out.
searchthread *newsearchthread(searchhooks *hooks);

// Frees a search thread of newsearchthread().
void freesearchthread(searchthread *t);

// Pushes the word at search-order position `id` on t's word stack.
void placeword(searchthread &t, int32_t id);

// Hands the anagram on t's word stack to the output.
void emitanagram(searchthread &t);

// Every completion of the letters left after the word at position `id`,
// just placed on t's stack with `n` letters left, in search order; with
// `part`, only the completions whose second word is one of those it
// names.  Returns early, and leaves the thread stopped, when the hooks'
// look at the keys asks the search to stop or to skip the rest of the
// outermost word.
void descendfrom(searchthread &t, int32_t id, int16_t n, secondwords *part = nullptr);

// Everything under the leading word of length `len` at position `id`,
// placed on t's stack above the words there: every completion of the
// letters it leaves, or the anagram it makes alone; with `part`, only the
// completions whose second word is one of those it names.  The stack is
// left as it was, and a stop below ends here: Q and interrupts are seen
// at the next look at the keys, N goes on with the next leading word.
void searchunder(searchthread &t, int32_t id, int16_t len, secondwords *part = nullptr);

// The same on a worker, for the part `task` of it alone.
void searchtask(searchthread &t, int32_t id, int16_t len, taskpart &task);

// The part `task` of leading word k (in LEADINGWORDS) on the search's own
// thread, as searchtask() walks it on a worker, handed `hooks` in place of
// its own: every entry goes to them, and they look at the keys.  The
// writer of -j searches the first leading words itself, and gives the rest
// away once the run proves long (its part's yieldwanted()).  False when
// the run is to end: Q was pressed, or a signal came.
bool searchownpart(int32_t k, taskpart &task, searchhooks &hooks);

// The look at the keys of the search's own thread: answers a key, if one
// is waiting.
pollanswer pollbelow(searchthread &t, const char *w);

// Reads again the settings that decide how t writes an anagram; a key can
// change them.
void refreshoutputmode(searchthread &t);

// Candidates in the search order that fit the letters left after the word
// at position `id` alone, counted with the packed fit test (benchmarks).
int32_t countfitting(int32_t id);

// Ends the run with the search's message for a failed allocation.
[[noreturn]] void outofmemory();

// ---- Keys --------------------------------------------------------------------

// What the key handling asks the current level to do next.
enum keyaction { key_none, key_go_on, key_return, key_next_word };

// The words the search stands at, for the ? key's status line.
struct placedwords {
  const char *const *words;
  int16_t count;
};

// Reads and answers a waiting key, if there is one, with `w` the candidate
// tried after the words `placed`; key_none if there is none.  `outer`: at
// a leading word, where N passes over it instead of returning.  `hold`,
// when given, is called with true and false around a pause (P).
keyaction pollkey(placedwords placed, const char *w, bool outer, void (*hold)(bool) = nullptr);
