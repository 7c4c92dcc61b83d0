#pragma once

// Word lists: plain text, one word a line, read, folded to the letters A
// to Z and sifted by the rules a stock list needs.  wordloom-mkdict
// compiles such lists into word files, and the program reads one directly
// (--words); both go through this one reading, so a list means the same
// dictionary to each.  The folding of a phrase as people write it is here
// too: it is the same folding.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// ---- Folding a phrase ---------------------------------------------------------

enum phrasekind : uint8_t {
  phraseletters,   // letters were left
  phrasenoletters, // the text is UTF-8 but holds no letter
  phrasenotutf8,   // the text is not UTF-8
};

// Folds `text` as a word list's line is folded, dropping everything that is
// no letter (blanks, digits, punctuation); `letters` receives A to Z.
phrasekind foldphrase(const std::string &text, std::string &letters);

// ---- Word files made from a collection ----------------------------------------

// A dictionary has the files 1.cmp to 6.cmp, and a file of a longer length
// only when it has words of that length.
bool writesfile(const wordcollection &c, int16_t len);

// The bytes of word file `len` of `c`: its words in sorted order, each with
// its mark.
std::vector<uint8_t> encodelength(const wordcollection &c, int16_t len);
