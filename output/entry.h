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

// An anagram as the rule and the text of an entry see it: its n words,
// their interesting flags, and the text of its words (putword() after
// putword()), with ends[k] the bytes that the first k of them take: word
// k has ends[k + 1] - ends[k] bytes of text, wordbytes() of its length.
struct entrywords {
  int n;
  const int16_t *flags;
  const char *text;
  const uint32_t *ends;
};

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

// The rule, for the anagram `e`.  MARKED: entrymarked() holds; without it
// only the number of words is read.
template <bool MARKED> inline entrymarks markentry(const entrywords &e) {
  const int n = e.n;
  entrymarks m{false, 0, false};
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return m;
  }
  if constexpr (MARKED) {
    int16_t k = 0;
    if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
      for (int p = 0; p < n; p++) {
        if (e.flags[p] != 0) {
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
  }
  m.passes = true;
  return m;
}

// The marks of an entry that has none.
inline constexpr entrymarks no_marks = {true, 0, false};

// The rule with the instance the settings call for.
inline entrymarks markentry(const entrywords &e) {
  return entrymarked() ? markentry<true>(e) : markentry<false>(e);
}

// ---- The text of an entry ------------------------------------------------------
//
// An entry is its words, each followed by a blank, then its marks: a "*"
// for each interesting word under -fi, then a "+" for each word under -fw
// or -fx.  The layout (or, in the plain layout, a newline) ends it.

// What follows each word of an entry.
inline constexpr char word_end = ' ';

// The bytes the text of a word of `len` letters takes in an entry.
inline constexpr size_t wordbytes(size_t len) { return len + 1; }

// The text of the word `w` of `len` letters in an entry, at `o`; returns
// where it ends.
inline char *putword(char *o, const char *w, size_t len) {
  std::memcpy(o, w, len);
  o[len] = word_end;
  return o + len + 1;
}

// The bytes the marks `m` of an entry of n words take.
inline size_t marksbytes(const entrymarks &m, int n) {
  return static_cast<size_t>(m.stars < 0 ? 0 : m.stars) + (m.pluses ? static_cast<size_t>(n) : 0);
}

// The bytes the entry of `e` with the marks `m` takes, no newline.
inline size_t entrybytes(const entrywords &e, const entrymarks &m) { return e.ends[e.n] + marksbytes(m, e.n); }

// The text of the entry of `e` at `o`: the text of its words, then the
// marks `m`; returns where it ends.  MARKED as for markentry(): without it
// there are no marks.
template <bool MARKED> inline char *putentry(char *o, const entrywords &e, const entrymarks &m) {
  const size_t bytes = e.ends[e.n];
  std::memcpy(o, e.text, bytes);
  o += bytes;
  if constexpr (MARKED) {
    const size_t stars = static_cast<size_t>(m.stars < 0 ? 0 : m.stars);
    const size_t pluses = m.pluses ? static_cast<size_t>(e.n) : 0;
    std::memset(o, '*', stars);
    std::memset(o + stars, '+', pluses);
    o += stars + pluses;
  } else {
    (void)m;
  }
  return o;
}
