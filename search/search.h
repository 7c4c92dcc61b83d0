#pragma once

// Search: the recursive anagram search with its key commands, and the
// status display and key reading that it calls.

#include <cstdint>

extern int16_t OUTERMOST_LEN;   // length of the outermost word now tried
extern int32_t OUTERMOST_INDEX; // its index among the candidates of that length

// The whole search, called once by the driver with the start point of
// computebegin(), with no word placed; reads its first length from
// STARTLEN.  Every anagram has been handed to stdout when it returns.
void anagrams(int32_t index, int16_t endlen);

int16_t getkey();                  // one key; extended keys as 256 + scan code
void status(const char *s);        // status line by STATUS, at each outermost word
void currentword(const char *s);   // "Testing '...'"
void percentdone();                // "  %ld of %ld (%ld%% done)"
void howmanyout();                 // "  %lu output"
void allstatus(const char *s);     // the full status line of the ? key
void showactivekeys();             // the help block of keys

// Resets the search's own state to program start (tests).
void resetsearch();
