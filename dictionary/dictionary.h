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

// ---- Opening a word file -----------------------------------------------------

// A word file opened for reading, or why it was not.
struct regularfile {
  int fd;          // read only and close-on-exec; -1 when not opened
  bool notregular; // it opened but is no regular file, and was closed again
  int error;       // when fd is -1 and not notregular: errno of the open or fstat that failed
  size_t size;     // the file's size when opened
};

// Opens the word file `path`.  Only a regular file is opened: a FIFO would
// block the open (hence O_NONBLOCK, which a regular file ignores) and a
// device such as /dev/zero would never end.
regularfile openregularfile(const char *path);

// ---- Word files read whole ----------------------------------------------------

// The zero bytes that must follow a word file's bytes in memory: the scan
// reads 64 bits at a time, from any bit of the file.
inline constexpr size_t scan_padding = 8;

// The words that a scan keeps, for the candidate store: slot j holds the
// j-th word kept, NUL-terminated in len + 1 bytes, and bit masks[j % 8] of
// marks[j / 8] its mark.  The arrays grow as words are kept (never past
// `limit` words) and serve one length after another; when they cannot
// grow, `outofmemory` is set and the words that fit are only counted from
// there on.
struct keptwords {
  char *slots;
  uint8_t *marks;
  size_t slotroom; // bytes allocated for the slots
  size_t markroom; // bytes allocated for the marks
  size_t limit;    // most words worth keeping
  size_t kept;
  bool outofmemory;
};

// What a scan found in one word file.
struct wordscan {
  int32_t count;      // the words that fit, given words left out as the loading leaves them out; at most 2^31 - 1
  const char *damage; // null for an intact list, else how it is damaged
};

// True when the file's two header codes are both 0.
bool wordfileheader(const uint8_t *bytes, size_t size);

// Decodes the records of a whole word file in memory (`size` bytes and
// scan_padding zero bytes after them) as readword() does, one after
// another from the header on, and keeps each word that fits the phrase's
// letters left in HISTOGRAM, with the given words of -u handed to
// givenwordread() as the loading hands them.  Damage is told as the
// loading warns of it.
wordscan scanwordfile(const uint8_t *bytes, size_t size, int16_t len, keptwords &kept);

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
// The word stack of the phrase: the words given with -u on it when the
// search starts.  The search thread of the outermost level takes these
// arrays as its own stack, those of -j stacks of their own; none of them
// changes the process's WORDARRAYINDEX.
extern const char **WORDARRAY;    // the word stack, STRINGLEN slots
extern int16_t *INTERESTINGARRAY; // interesting flag of each stacked word
extern int16_t WORDARRAYINDEX;    // number of words on the stack

// Takes the word's letters out and pushes it: 1 if it fitted, else 0 and
// nothing changed.
int16_t testremoveword(const char *word, int16_t interesting);

// Pops the top word and gives its letters back.
void putbackword(const char *word);

// Fit test that leaves counts, LETTERSLEFT and WORDARRAYINDEX as they were.
int16_t testword(const char *word, int16_t interesting);

// ---- Candidate store and loading ---------------------------------------------

// The longest word length there is: the word files and the candidate store
// hold the lengths 1 to this.  The format allows no longer word: in a file
// of length N the prefix counts run from 0 to N - 1, below the mark code 26.
inline constexpr int16_t longest_word = 26;

// The lengths that every dictionary has a word file for; a longer length
// whose file is missing simply has no words.
inline constexpr int16_t short_words = 6;

extern int32_t COUNTS[longest_word + 1];        // candidates per word length
extern char *WORDS[longest_word + 1];           // COUNTS[L] + 1 slots of L + 1 bytes, or null
extern uint8_t *INTERESTINGS[longest_word + 1]; // bitmaps of interesting flags, or null
extern const uint8_t masks[8];   // bit of candidate j within its byte: masks[j % 8]

// Largest block one allocation of the store may have for a length up to
// short_words; the blocks of longer lengths are as large as they need.
inline constexpr int32_t store_block_limit = 65535;

// Word files held in memory instead of a folder: a run on a plain word
// list (--words) makes them from it, and the loading reads them as it
// would read the files of a folder.
struct memoryfiles {
  std::string name;                             // the list they were made from, for the display
  std::vector<uint8_t> files[longest_word + 1];  // the bytes of file L
  bool present[longest_word + 1] = {};           // whether there is a file L
};
extern memoryfiles *MEMORYFILES; // null: the files are read from WORDDIR

// Loads every word file within the length limits, with its progress on
// the display, and narrows MIN_WORD_LEN and MAX_WORD_LEN to the lengths found.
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
  return bits != nullptr && (bits[j / 8] & masks[j % 8]) != 0 ? 1 : 0;
}

// ---- Words every anagram must use --------------------------------------------

// The words of -u leave the phrase before the loading: their letters are
// taken out, and they stay on the bottom of the word stack, so that the
// loading keeps the candidates of the letters left and the search finds
// the rest of each anagram.  The loading also finds where each given word
// stands in the search order among those candidates.
struct givenword {
  const char *word; // upper case
  int16_t len;
  int32_t place;    // candidates of its length that come before it in the search order; -1: not in its word file
  int16_t seen;     // given words found before it, which orders given words of one place
  int16_t marked;   // the interesting mark of its record
};

// The given words taken out of the phrase, in the search order, with their
// places; the words of -u as the command line gave them are the setting
// USE_WORDS.
extern givenword *TAKENOUT;   // the given words taken out, on WORDARRAY[0] to [TAKENOUTCOUNT - 1] in this order
extern int16_t TAKENOUTCOUNT; // how many; 0 when no word was given, or none has been taken out

// Takes the given word's letters out of the phrase and pushes it on the
// word stack: 1 if it fitted, else 0 and nothing changed.
int16_t takeoutgiven(const char *word);

// Called by the loading for each word read from the file of length `len`,
// where `before` candidates of that length have been kept so far: notes
// the place of a given word met for the first time, and answers true when
// the word must not be a candidate, as under -d a given word must not.
bool givenwordread(const char *word, int16_t len, int16_t marked, int32_t before);

// After the loading: puts TAKENOUT and the given words on the stack into the
// search order, with the interesting flag of each as a candidate's would
// be.  Every given word must have been found.
void arrangegiven();

// True when given word `g` comes before the candidate of length `len` at
// index `j` of the store in the search order: it is longer, or of the same
// length and stands at or before j.  A candidate that is the same word as
// `g` stands at its place, and either may come first.
inline bool givenbefore(const givenword &g, int16_t len, int32_t j) {
  return g.len > len || (g.len == len && g.place <= j);
}

// Frees the candidate store and the word stack and sets the phrase and
// store state back to program start (for tests and fuzzers).
void resetdictionary();
