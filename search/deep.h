#pragma once

// The levels of the search below the outermost one, and what the outermost
// level shares with them.  Internal to the search and its benchmarks.
//
// The outermost level walks the candidate store exactly as the search order
// and the status line require.  Below it nothing but the anagrams written
// can be seen, so the deeper levels work on lists of their own: each level
// hands on only the candidates that still fit the letters left, in search
// order, and a branch that provably has no completion is not entered.

#include <cstddef>
#include <cstdint>

// Limits of the memory the search takes for itself, each with a slower
// way round when it is reached that writes the same anagrams.  Tests make
// them small to drive every way round.
extern size_t DEEPLISTBYTES; // the lists of the open levels; beyond it a level tests each word of its parent's list
extern size_t DEEPCHOICES;   // choices of kept states; beyond it new states are searched level by level
extern int DEEPKEEPLETTERS;  // letters left up to which a state is kept, its choices built once and walked again

// Builds the search's own tables from the phrase state, the candidate
// store, the range table and the settings as they stand.  Called when the
// outermost level starts, with the word stack as it is then.
void preparedeep();

// Writes out what the search has left in the output buffer; called when
// the outermost level returns.
void finishdeep();

// Position of candidate j of length len in the search order, or -1 when
// the word can never be placed: it needs a letter the phrase lacks, or
// needs one more often than the phrase has it.
int32_t candidateposition(int16_t len, int32_t j);

// Pushes the word at search-order position `id` on the word stack.
void placeword(int32_t id);

// Hands the anagram on the word stack to the output.
void emitanagram();

// Every completion of the letters left after the word at position `id`,
// just placed by the outermost level with `n` letters left, in search
// order.  Returns early with DEEPSTOPPED set when a key or a signal asks
// the search to stop or to skip the rest of the outermost word.
void descendfrom(int32_t id, int16_t n);

extern bool DEEPSTOPPED; // set by an early return of descendfrom(); cleared by its caller

// Provided by the outermost level: called every few candidates below it,
// with the candidate about to be tried.  After a key has been answered the
// next candidate asks again, so that keys typed together are answered one
// candidate apart, as at the outermost level.
enum pollanswer {
  POLL_NOTHING, // no key waiting
  POLL_ANSWERED, // a key was answered; go on with this candidate
  POLL_STOP,    // the levels below must return at once
};
pollanswer pollbelow(const char *w);

// Reads again the settings that decide how an anagram is written; a key
// can change them.
void refreshoutputmode();

// Candidates in the search order that fit the letters left after the word
// at position `id` alone, counted with the packed fit test (benchmarks).
int32_t countfitting(int32_t id);
