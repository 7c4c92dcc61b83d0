#pragma once

// One entry: the one rule that decides whether an anagram is written and
// with which marks, and the one text of an entry.  Every way an anagram
// goes out uses both: the search's fast path (search/deep.h emit()), the
// chunks of the worker threads of -j, the entries with the words given
// with -u put back in (search/mergegiven.cpp), and writeanagram() and
// printlist() here.  A new rule about which anagrams are written goes into
// markentry(), a new text of an entry into putword() and putentry().
//
// The rule reads the settings, which keys do not change during a search
// as far as it is concerned, so that a caller may choose an instance
// once: markentry<false>() when entrymarked() is false, which decides by
// the number of words alone and reads no flags.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/settings.h"

// What the rule makes of an anagram: whether it is written, and the marks
// that follow its words.
struct entrymarks {
  bool passes;   // within the word counts, with enough interesting words
  int16_t stars; // "*" marks, one per interesting word under -fi
  bool pluses;   // "+" marks, one per word, under -fw / -fx
};

// True when an option can reject an anagram for more than its number of
// words, or mark it: -i, -fi, -fw, -fx.
inline bool entrymarked() {
  return INTERESTING != 0 || FLAG_INTERESTING != 0 || FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0;
}

// The rule, for an anagram of n words with the interesting flags `flags`.
// MARKED: entrymarked() holds; without it `flags` is not read.
template <bool MARKED> inline entrymarks markentry(int n, const int16_t *flags) {
  entrymarks m{false, 0, false};
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return m;
  }
  if constexpr (MARKED) {
    int16_t k = 0;
    if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
      for (int p = 0; p < n; p++) {
        if (flags[p] != 0) {
          k++;
        }
      }
      if (k < INTERESTING) {
        return m;
      }
    }
    m.pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) && (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
               (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
    m.stars = FLAG_INTERESTING != 0 ? k : 0;
  } else {
    (void)flags;
  }
  m.passes = true;
  return m;
}

// The rule with the instance the settings call for.
inline entrymarks markentry(int n, const int16_t *flags) {
  return entrymarked() ? markentry<true>(n, flags) : markentry<false>(n, flags);
}

// ---- The text of an entry ------------------------------------------------------
//
// An entry is its words, each followed by a blank, then its marks: a "*"
// for each interesting word under -fi, then a "+" for each word under -fw
// or -fx.  The layout (or, in the plain layout, a newline) ends it.

// What follows each word of an entry.
inline constexpr char WORDEND = ' ';

// The bytes the text of a word of `len` letters takes in an entry.
inline constexpr size_t wordbytes(size_t len) { return len + 1; }

// The text of the word `w` of `len` letters in an entry, at `o`; returns
// where it ends.
inline char *putword(char *o, const char *w, size_t len) {
  std::memcpy(o, w, len);
  o[len] = WORDEND;
  return o + len + 1;
}

// The bytes the marks `m` of an entry of n words take.
inline size_t marksbytes(const entrymarks &m, int n) {
  return static_cast<size_t>(m.stars < 0 ? 0 : m.stars) + (m.pluses ? static_cast<size_t>(n) : 0);
}

// The text of an entry of n words at `o`: the text of its words, `bytes`
// of them as putword() writes them, then the marks `m`; returns where it
// ends.  MARKED as for markentry(): without it there are no marks.
template <bool MARKED> inline char *putentry(char *o, const char *words, size_t bytes, const entrymarks &m, int n) {
  std::memcpy(o, words, bytes);
  o += bytes;
  if constexpr (MARKED) {
    const size_t stars = static_cast<size_t>(m.stars < 0 ? 0 : m.stars);
    const size_t pluses = m.pluses ? static_cast<size_t>(n) : 0;
    std::memset(o, '*', stars);
    std::memset(o + stars, '+', pluses);
    o += stars + pluses;
  } else {
    (void)m;
    (void)n;
  }
  return o;
}
