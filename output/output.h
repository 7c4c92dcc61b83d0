#pragma once

// Output: each anagram as an entry of an output line, with its marks, in
// columns and echoed to stderr on demand; and the candidate listing.

#include <cstdint>
#include <cstdio>

extern uint32_t OUT_SO_FAR; // anagram entries written so far

// Writes the anagram on WORDARRAY as one output entry, if it passes the
// word-count and interesting filters.
void printlist();

// Lists every candidate word, longest first, in columns.
void showcandidatewords();

// The column layout rule for one entry of `*out_index` characters just
// written to `f`: fill blanks or newline, and the column count update.
void columnlayout(FILE *f, int16_t *out_index, int16_t *out_column);

// Resets OUT_SO_FAR and both line states to program start (tests).
void resetoutput();

// Resets the candidate listing's line state alone; part of resetoutput().
void resetcandidatelisting();
