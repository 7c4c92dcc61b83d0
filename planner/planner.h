#pragma once

// Search planning: the range table of feasible word lengths and the start
// point of the search.

#include <cstdint>

struct rangeentry {
  int16_t min; // shortest length in any split of n letters under this cap; 0 = none
  int16_t max; // longest length in any split of n letters under this cap; 0 = none
};

struct rangerow {
  rangeentry *lens; // n + 1 entries, indexed by the cap 0 to n
};

extern rangerow *RANGETABLE; // STRINGLEN + 1 rows, indexed by letters left
extern int DONE;             // a split has been completed (findmin/findmax)
extern int GLOBAL;           // letters the split under trial has not covered
extern int STARTLEN;         // length at which the next search level starts

// Builds RANGETABLE, with its progress display on stderr.
void computerangetable();

// Shortest length of the first split found, lengths from `len` up to `maxl`.
int findmin(int len, int maxl);

// Longest length of the first split found, lengths from `len` down.
int findmax(int len);

// Chooses the start point of the outermost search level: the begin word
// `s` if it is a candidate, else the longest length that can lead an
// anagram.  Ends the run when no anagram is possible.
void computebegin(const char *s, int *startlen, int32_t *index, int16_t *endlen);

// Frees the range table and resets this subsystem's state (tests).
void resetplanner();
