#pragma once

// wordloom-mkdict: compiles plain-text word lists into the word files that
// wordloom reads, and dumps a word file back as text.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "dictionary/dictionary.h"

// ---- Folding one line of a word list --------------------------------------

enum linekind : uint8_t {
  lineword,       // a word of 1 to mkdict_max_len letters
  lineignored,    // blank, or a comment starting with "#"
  linetoolong,    // letters only, but more than mkdict_max_len of them
  linenotletters, // anything that does not fold to letters A to Z
};

inline constexpr int16_t mkdict_max_len = longest_word; // no word file holds longer words

struct foldedline {
  linekind kind;
  std::string word; // upper-case A to Z, when kind is lineword
  bool marked;      // the line started with "*"
};

// Classifies one line (without its newline): trims blanks and a carriage
// return, takes a leading "*" as the mark, and folds case and accents of
// UTF-8 Latin letters to A to Z (é to E, ß to SS).
foldedline foldline(const std::string &line);

// Appends what code point `cp` folds to (nothing for a combining accent);
// false when it is not a Latin letter.
bool foldcodepoint(uint32_t cp, std::string &out);

// True when the line holds a capital Latin letter (A to Z, or an accented
// or other Latin capital such as É or Ø): the mark of a proper
// noun, an abbreviation or a brand name.
bool hascapital(const std::string &line);

// ---- Collecting words from lists ------------------------------------------

struct wordcollection {
  std::map<std::string, bool> words[mkdict_max_len + 1]; // by length: word -> marked
  int16_t longest = mkdict_max_len;                      // a longer word is skipped as too long
  int64_t toolong = 0;                                 // lines skipped as too long
  int64_t notletters = 0;                              // lines skipped as not letters
  int64_t capitalised = 0;                             // lines skipped for a capital
  int64_t singles = 0;                                 // one-letter words left out by the rules
  int64_t novowel = 0;                                 // words left out for want of a vowel or Y
  int64_t numerals = 0;                                // Roman numerals left out
};

// Adds every word of the list file `name` ("-" is standard input) to `c`; a
// word marked in any list stays marked.  With `skipcapitals`, a line with a
// capital letter is skipped and counted.  A byte-order mark at the start of
// the list is skipped.  Returns false with `error` set when the list cannot
// be opened or read.
bool readlist(const std::string &name, wordcollection &c, bool skipcapitals, std::string &error);

// ---- The rules a stock word list needs -------------------------------------

struct wordrules {
  bool nocapitals = false;        // skip every line with a capital letter
  bool onlysingles = false;       // of the one-letter words keep only `singles`
  std::string singles;            // upper-case letters
  bool needvowel = false;         // leave out words without A, E, I, O, U or Y
  bool nonumerals = false;        // leave out Roman numerals ...
  std::set<std::string> numeralwords; // ... except these words (upper case)
};

// Leaves out of `c` the words that the rules forbid, counting them in `c`.
void applyrules(const wordrules &rules, wordcollection &c);

// True when `word` (A to Z) is a Roman numeral in its usual form, 1 to 4999:
// thousands M{0,4}, then each of hundreds, tens and ones as one of the
// digit forms (CM, CD, D?C{0,3}; XC, XL, L?X{0,3}; IX, IV, V?I{0,3}).
bool isromannumeral(const std::string &word);

// ---- Writing the word files ------------------------------------------------

// A dictionary has the files 1.cmp to 6.cmp, and a file of a longer length
// only when it has words of that length.
bool writesfile(const wordcollection &c, int16_t len);

// Writes the word files of `c` into `dir` (made if missing), each through
// a temporary file renamed into place only once all are complete, and
// removes an old file of a longer length that `c` has no words of, so
// that the folder holds the new dictionary alone.  `bytes[L]` receives the
// size of file L, or -1 when it was not written; `removed[L]` is true when
// an old file L was removed.  Returns false with `error` set, leaving the
// old files as they were, when anything fails.
bool writewordfiles(const std::string &dir, const wordcollection &c, int64_t bytes[mkdict_max_len + 1],
                    bool removed[mkdict_max_len + 1], std::string &error);

// ---- Dumping a word file -----------------------------------------------------

// Writes the words of the word file `path` (words `len` letters long) to
// standard output, one a line, "*" before a marked word, through the same
// reader the program uses.  Returns the exit code.
int dumpwordfile(const std::string &path, int16_t len);

// The word length that a name "N.cmp" (any folder) stands for, or 0.
int16_t lengthfromname(const std::string &path);

// ---- Messages and exit codes -------------------------------------------------

inline constexpr int mkdict_ok = 0;
inline constexpr int mkdict_error = 1; // a list, a folder or a word file failed
inline constexpr int mkdict_usage = 2; // a fault of the command line
inline constexpr int mkdict_no_report = 3; // the dictionary was written, its report could not be printed

// Writes "wordloom-mkdict: <message>" and a newline to standard error.
void complain(const std::string &message);
