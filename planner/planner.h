#pragma once

// Search planning: the range table of feasible word lengths and the start
// point of the search.

#include <cstdint>

struct rangeentry {
  int16_t min; // shortest length in any split of n letters under this cap; 0 = none
  int16_t max; // longest length in any split of n letters under this cap; 0 = none
};

// No word is longer than LONGESTWORD, so a cap above it changes nothing:
// row n holds the caps 0 to n, or to LONGESTWORD when n is larger, and is
// read through rangeat().
struct rangerow {
  rangeentry *lens; // indexed by the cap, 0 to the smaller of n and LONGESTWORD
};

extern rangerow *RANGETABLE; // STRINGLEN + 1 rows, indexed by letters left
extern int STARTLEN;         // length at which the next search level starts

// Builds RANGETABLE, with its progress display on stderr.
void computerangetable();

// The entry of `n` letters left under the cap `cap` (MIN_WORD_LEN <= cap
// <= n): a cap past the end of the row reads as its last entry.
rangeentry rangeat(int n, int cap);

// Chooses the start point of the outermost search level: the begin word
// `s` if it is a candidate, else the longest length that can lead an
// anagram.  Ends the run when no anagram is possible.
void computebegin(const char *s, int *startlen, int32_t *index, int16_t *endlen);

// Frees the range table and resets this subsystem's state (tests).
void resetplanner();
