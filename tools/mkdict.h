#pragma once

// wordloom-mkdict: compiles plain-text word lists into the word files that
// wordloom reads, and dumps a word file back as text.

#include <cstdint>
#include <string>

#include "dictionary/dictionary.h"
#include "wordlist/wordlist.h"

// ---- Writing the word files ------------------------------------------------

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
// reader the program uses.  Like the program, it reads only a regular
// file.  Returns the exit code.
int dumpwordfile(const std::string &path, int16_t len);

// Dumps every word file of the dictionary folder `dir`, 1.cmp to 26.cmp in
// length order, as one list; stops at the first that fails.  Returns the
// exit code.
int dumpwordfolder(const std::string &dir);

// The word length that a name "N.cmp" (any folder) stands for, or 0.
int16_t lengthfromname(const std::string &path);

// ---- Messages and exit codes -------------------------------------------------

inline constexpr int mkdict_ok = 0;
inline constexpr int mkdict_error = 1; // a list, a folder or a word file failed
inline constexpr int mkdict_usage = 2; // a fault of the command line
inline constexpr int mkdict_no_report = 3; // the dictionary was written, its report could not be printed

// Writes "wordloom-mkdict: <message>" and a newline to standard error.
void complain(const std::string &message);
