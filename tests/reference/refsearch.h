#pragma once

// The straightforward search: the independent oracle that the real one
// must match byte for byte.  Every level walks the candidate store, tests
// each word against the letter histogram, takes its letters out and puts
// them back.  Its own copies of the anagram output and of the status
// routines write through stdio as the first version of the program did, so
// that a change to the real ones cannot hide itself in both.  It stays
// this plain, and shares nothing with the search it checks.

#include <cstdint>

extern uint32_t REF_OUT_SO_FAR;       // entries written by refprintlist()
extern int16_t OTHER_HISTOGRAM[256]; // the reference search's saved copy of 'A' to 'Z'

// The search from the start point, as anagrams() is called; reads its first
// length from STARTLEN and works on the shared phrase state and store.
void refanagrams(int32_t index, int16_t endlen);

// printlist() as it was, for the words on WORDARRAY; with words given
// with -u, only an anagram that holds them all is written.
void refprintlist();

// Puts the reference's own state back to program start.
void resetreference();
