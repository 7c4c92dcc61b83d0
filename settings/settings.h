#pragma once

// The settings of a run, which every layer reads: set from the options,
// a few derived by the driver and changed by keys during the search.  They
// sit below every subsystem and include nothing of the project.

#include <cstdint>

// Every setting with its program-start value, the one list of those values.
// All are 16 bits; a flag is on when non-zero.
struct settings {
  int16_t echostderr = 0;           // also write each output entry to stderr
  int16_t listcandidates = 0;       // list the candidates instead of searching
  int16_t interesting = 0;          // least number of interesting words; 0 = any
  int16_t flaginteresting = 0;      // mark anagrams with one "*" per interesting word
  int16_t nodupes = 0;              // no word twice in one anagram
  int16_t minwordlen = 1;           // shortest word length to use
  int16_t maxwordlen = 6;           // longest word length to use
  int16_t minwords = -1;            // fewest words per anagram; -1 = no bound
  int16_t maxwords = -1;            // most words per anagram; -1 = no bound
  int16_t flagminwords = 0;         // "+" marks for at least this many words; 0 = off
  int16_t flagmaxwords = 0;         // "+" marks for at most this many words; 0 = off
  int16_t status = 0;               // status level 0 to 3
  int16_t colwidth = 0;             // output column width; 0 = no columns
  int16_t numcols = 0;              // columns per output line; 0 = not given
  int16_t pagewidth = 0;            // page width, only used to derive the two above
  char *begin = nullptr;            // begin word inside its option argument, or null
  char **usewords = nullptr;        // the words of -u as given, each inside its option argument (not TAKENOUT)
  int16_t usewordcount = 0;         // how many -u words were given
  const char *worddir = nullptr;    // folder of the word files (-r), or null for "."
  int16_t worddirinstalled = 0;     // worddir is the installed dictionary, not from -r
  const char *dictname = nullptr;   // installed dictionary named by --dict, or null
  int16_t shardindex = 0;           // search only piece shardindex of shardcount; 0 = the whole search
  int16_t shardcount = 0;           // pieces the leading words are cut into; 0 = no shard
  int16_t threads = 1;              // worker threads of the search (-j); 0 = one per online core
  const char *phrasetext = nullptr; // the phrase as written (--phrase), folded into the phrase; or null
  const char *wordlist = nullptr;   // a plain word list to search with (--words), "-" for stdin; or null
  int16_t quiet = 0;                // stderr only for failures and interruptions (--quiet)
  int16_t progress = 0;             // a progress line with the time left (--progress)
};

extern settings SETTINGS; // the settings of this run

// The settings by the names the program reads them by.  Each is bound to
// its field for good, so the compiler reads and writes the field directly.
inline int16_t &ECHO_STDERR = SETTINGS.echostderr;
inline int16_t &SHOW_CANDIDATE_WORDS = SETTINGS.listcandidates;
inline int16_t &INTERESTING = SETTINGS.interesting;
inline int16_t &FLAG_INTERESTING = SETTINGS.flaginteresting;
inline int16_t &NO_DUPES = SETTINGS.nodupes;
inline int16_t &MIN_WORD_LEN = SETTINGS.minwordlen;
inline int16_t &MAX_WORD_LEN = SETTINGS.maxwordlen;
inline int16_t &MIN_WORDS = SETTINGS.minwords;
inline int16_t &MAX_WORDS = SETTINGS.maxwords;
inline int16_t &FLAG_MIN_WORDS = SETTINGS.flagminwords;
inline int16_t &FLAG_MAX_WORDS = SETTINGS.flagmaxwords;
inline int16_t &STATUS = SETTINGS.status;
inline int16_t &COL_WIDTH = SETTINGS.colwidth;
inline int16_t &NUM_COLS = SETTINGS.numcols;
inline int16_t &PAGE_WIDTH = SETTINGS.pagewidth;
inline char *&BEGIN = SETTINGS.begin;
inline char **&USE_WORDS = SETTINGS.usewords;
inline int16_t &USE_WORD_COUNT = SETTINGS.usewordcount;
inline const char *&WORDDIR = SETTINGS.worddir;
inline int16_t &WORDDIR_INSTALLED = SETTINGS.worddirinstalled;
inline const char *&DICT_NAME = SETTINGS.dictname;
inline int16_t &SHARD_INDEX = SETTINGS.shardindex;
inline int16_t &SHARD_COUNT = SETTINGS.shardcount;
inline int16_t &THREADS = SETTINGS.threads;
inline const char *&PHRASE_TEXT = SETTINGS.phrasetext;
inline const char *&WORD_LIST = SETTINGS.wordlist;
inline int16_t &QUIET = SETTINGS.quiet;
inline int16_t &PROGRESS = SETTINGS.progress;

// Sets every setting back to its program-start value (for tests and
// fuzzers, which run many command lines in one process), and frees the
// list of -u words.
void resetsettings();
