#pragma once

// Dictionary: the word-file format with its bit reader and encoder, the
// phrase's letter histogram with the word stack and the fit test, and the
// loading of the candidate words per word length.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Word-file bit reader --------------------------------------------------

extern FILE *WORDFILE;            // the word file being read
extern uint8_t in_index;          // bits of the current byte not yet consumed (0 to 8)
extern const uint8_t LEFTMOST[9]; // LEFTMOST[n] masks the n leftmost bits of a byte

// Next 5-bit code of WORDFILE, 0 to 31, or -1 at (and after) the end of the file.
int16_t in();

// 1 when the next two codes are both 0, else 0.  Always reads both.
int16_t readheader();

// Decodes one record of a file of words `len` letters long into `s`
// (positions below the prefix count keep the previous word).  Sets
// *marked to 1 for a marked record, else 0.  Returns s, or null at the
// end of the list.
char *readword(char *s, int16_t len, int16_t *marked);

// readword() with a 1/0 result.
int16_t readwordfrom(char *dest, int16_t len, int16_t *interesting);

// ---- Word-file encoder -----------------------------------------------------

struct wordentry {
  std::string word; // exactly the file's length, letters 'A' to 'Z'
  bool marked;      // interesting
};

// The bytes of a word file holding `words` in the given order, front-coded,
// each marked record with its mark code, closed by the end code and zero
// fill bits.  A word equal to the one before it is written as a record
// without letters.  Words must all have `len` letters A to Z.
std::vector<uint8_t> encodewordfile(int16_t len, const std::vector<wordentry> &words);

// ---- Phrase state and word stack -----------------------------------------

extern char *STRING;               // the phrase, upper-cased in place
extern int16_t STRINGLEN;          // its length
extern int16_t HISTOGRAM[256];     // letters still available, by character code
extern int16_t LETTERSLEFT;        // phrase letters not used by the stacked words
// The word stack is each thread's own: the search threads of -j build
// their anagrams on stacks of their own (the thread that starts the
// program has the one set up here).
extern thread_local constinit const char **WORDARRAY;    // the word stack, STRINGLEN slots
extern thread_local constinit int16_t *INTERESTINGARRAY; // interesting flag of each stacked word
extern thread_local constinit int16_t WORDARRAYINDEX;    // number of words on the stack

// Takes the word's letters out and pushes it: 1 if it fitted, else 0 and
// nothing changed.
int16_t testremoveword(const char *word, int16_t interesting);

// Pops the top word and gives its letters back.
void putbackword(const char *word);

// Fit test that leaves counts, LETTERSLEFT and WORDARRAYINDEX as they were.
int16_t testword(const char *word, int16_t interesting);

// ---- Candidate store and loading ---------------------------------------------

// The longest word length there is: the word files and the candidate store
// hold the lengths 1 to this.
inline constexpr int16_t LONGESTWORD = 6;

extern int32_t COUNTS[LONGESTWORD + 1];        // candidates per word length
extern char *WORDS[LONGESTWORD + 1];           // COUNTS[L] + 1 slots of L + 1 bytes, or null
extern uint8_t *INTERESTINGS[LONGESTWORD + 1]; // bitmaps of interesting flags, or null
extern const uint8_t MASKS[8];   // bit of candidate j within its byte: MASKS[j % 8]

// Largest block one allocation of the store may have.
inline constexpr int32_t STOREBLOCKLIMIT = 65535;

// Loads every word file within the length limits, with its progress on
// stderr, and narrows MIN_WORD_LEN and MAX_WORD_LEN to the lengths found.
void readwords();

// The narrowing that ends readwords(): MAX_WORD_LEN down to the longest
// length with candidates (0 when there are none), MIN_WORD_LEN up to the
// shortest.  Tests that fill the store by hand call it as the loading would.
void narrowlengths();

// First pass: number of words of file `s` (length `len`) that fit.
int32_t countwordfile(const char *s, int16_t len);

// Second pass: stores up to `count` fitting words; returns how many.
int32_t readwordfile(const char *s, int16_t len, int32_t count);

// Interesting flag of candidate j of length len (0 when there is no bitmap).
inline int16_t candidateinteresting(int16_t len, int32_t j) {
  const uint8_t *bits = INTERESTINGS[len];
  return bits != nullptr && (bits[j / 8] & MASKS[j % 8]) != 0 ? 1 : 0;
}

// Frees the candidate store and the word stack and sets the phrase and
// store state back to program start (for tests and fuzzers).
void resetdictionary();
