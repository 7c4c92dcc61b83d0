#pragma once

// Driver and settings: the options, the settings they set, the checks of
// the command line, the settings summary, the column layout and the run
// sequence that main() walks through.

#include <cstdint>

// ---- Settings (all 16-bit; a flag is on when non-zero) --------------------

extern int16_t ECHO_STDERR;          // also write each output entry to stderr
extern int16_t SHOW_CANDIDATE_WORDS; // list the candidates instead of searching
extern int16_t INTERESTING;          // least number of interesting words; 0 = any
extern int16_t FLAG_INTERESTING;     // mark anagrams with one "*" per interesting word
extern int16_t NO_DUPES;             // no word twice in one anagram
extern int16_t MIN_WORD_LEN;         // shortest word length to use
extern int16_t MAX_WORD_LEN;         // longest word length to use
extern int16_t MIN_WORDS;            // fewest words per anagram; -1 = no bound
extern int16_t MAX_WORDS;            // most words per anagram; -1 = no bound
extern int16_t FLAG_MIN_WORDS;       // "+" marks for at least this many words; 0 = off
extern int16_t FLAG_MAX_WORDS;       // "+" marks for at most this many words; 0 = off
extern int16_t STATUS;               // status level 0 to 3
extern int16_t COL_WIDTH;            // output column width; 0 = no columns
extern int16_t NUM_COLS;             // columns per output line; 0 = not given
extern int16_t PAGE_WIDTH;           // page width, only used to derive the two above
extern char *BEGIN;                  // begin word inside its option argument, or null
extern const char *WORDDIR;          // folder of the word files (-r), or null for "."
extern int16_t WORDDIR_INSTALLED;    // WORDDIR is the installed dictionary, not from -r

extern const char *const USAGESTRINGS[]; // lines of the usage text, null-terminated

// Sets the one setting that option argument `s` (which starts with "-")
// names, or calls usage().  May upper-case part of `s` in place (-b).
void parse(char *s);

// Writes the usage text to standard error and ends with exit code 255.
[[noreturn]] void usage();

// Writes the usage text to standard output and ends with exit code 0, as
// asked for by --help (255 if standard output cannot be written).
[[noreturn]] void help();

// Writes "WORDLOOM <version>" on one line to standard output and ends the
// same way, as asked for by --version.
[[noreturn]] void version();

// The atol-like number rule of the options: skip white space, optional
// sign, digits accumulated in 32 bits with silent wrap-around; the result
// is the low 16 bits read as a signed value.
int16_t optionnumber(const char *s);

// ---- The run, one function per step of main() ----------------------------

void answerhelporversion(int argc, char **argv); // --help or --version first: answer, exit
void writebanner();                          // title line on stderr
int parseoptions(int argc, char **argv);     // returns the index of the first non-option
void checkarguments(int argc, int first);    // exactly one phrase; MIN <= MAX word length
void setphrase(char *phrase);                // letters only; upper-case; STRING, STRINGLEN
void lengthtest();                           // "Sorry, the minimum word length ..." exit
void checkcombinations();                    // word-count, flag and page/column checks
void setupwordstack();                       // WORDARRAY, INTERESTINGARRAY, HISTOGRAM
void choosewordfolder();                     // installed dictionary if -r and "." give none
void writesummary();                         // settings summary, bounds, first layout
void applyduperule();                        // NO_DUPES when no letter repeats
void announceloading();                      // "Reading candidate words..."
void layoutafterloading();                   // column width and count after loading
void runsearch();                            // listing, or range table, start and search
[[noreturn]] void finishrun();               // "\nDone.\n" (or interruption) and exit

// The phrase column width W: STRINGLEN / 2 + STRINGLEN + 3, capped at
// 32767 so that a very long phrase cannot overflow it.
int16_t phrasecolumnwidth();

// Sets every setting back to its program-start value (for tests and
// fuzzers, which run many command lines in one process).
void resetsettings();
