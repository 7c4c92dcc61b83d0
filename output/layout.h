#pragma once

// The line state and the entry builder that the anagram output and the
// candidate listing share; internal to output/.  Each of the two keeps a
// line state of its own.  The echo to stderr is the very text written to
// stdout, so both streams get the same layout without a second one.

#include <cstddef>
#include <cstdint>
#include <string>

// 32 bits: an entry of a long phrase is longer than 32,767 characters.
struct linestate {
  int32_t out_index;  // characters of the current entry, fill not counted
  int32_t out_column; // columns taken on the current line
};

// Appends `n` characters of the current entry to `text`.
inline void addtoentry(std::string &text, linestate *line, const char *s, size_t n) {
  text.append(s, n);
  line->out_index += static_cast<int32_t>(n);
}

// Appends `n` copies of `c` to the current entry.
inline void addcharstoentry(std::string &text, linestate *line, size_t n, char c) {
  text.append(n, c);
  line->out_index += static_cast<int32_t>(n);
}

// Ends the current entry in `text` as the column layout rule asks: the
// fill blanks, then a newline or not.  Updates the line state as the rule
// says.
void endentry(std::string &text, linestate *line);
