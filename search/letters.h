#pragma once

// Letter counts packed into a few 64-bit words, for the levels of the
// search below the outermost one.
//
// Each letter of the phrase owns a field just wide enough for its count in
// the phrase, with a guard bit on top.  The letters left are kept with every
// guard bit set; a word's counts have them clear.  Subtracting a word whose
// letters are all there leaves every guard set, and a word that needs some
// letter more often than it is left clears that letter's guard, without
// borrowing from the field above.  So the fit test and the take-out are one
// subtraction and one AND per 64-bit word.

#include <cstdint>

template <int W> struct counts {
  uint64_t w[W];
};

template <int W> inline counts<W> minus(const counts<W> &a, const counts<W> &b) {
  counts<W> r;
  for (int k = 0; k < W; k++) {
    r.w[k] = a.w[k] - b.w[k];
  }
  return r;
}

// True when `left` minus `word` keeps every guard of `guards`: the word fits.
template <int W> inline bool fits(const counts<W> &left, const counts<W> &word, const counts<W> &guards) {
  uint64_t lost = 0;
  for (int k = 0; k < W; k++) {
    lost |= ~(left.w[k] - word.w[k]) & guards.w[k];
  }
  return lost == 0;
}

template <int W> inline bool same(const counts<W> &a, const counts<W> &b) {
  uint64_t diff = 0;
  for (int k = 0; k < W; k++) {
    diff |= a.w[k] ^ b.w[k];
  }
  return diff == 0;
}

// Where one letter's field lies.
struct letterfield {
  uint8_t word;  // which 64-bit word
  uint8_t shift; // lowest bit of the field
  uint8_t width; // bits, the guard included; 0 for a letter not in the phrase
};

// The fields of 'A' to 'Z' for the letter counts `histogram` ('A' at index
// 0), and the number of 64-bit words they take.  Each field holds its
// letter's count and a guard bit; no field straddles two words.
struct letterlayout {
  letterfield field[26];
  int words;
};
letterlayout layoutletters(const int16_t histogram[26]);

// Widths of the packed forms the search is built for; a layout is run with
// the smallest that holds it.  Sixteen bits per letter cover any count a
// phrase can have, four fields to a word, so seven words always do.
inline constexpr int PACKWIDTHS[] = {1, 2, 4, 7};

// The counts of the letters of `w` (up to its NUL) in the layout, guards
// clear.  False when `w` holds a letter the layout has no field for or
// needs a letter more often than `limit` allows (`limit` as `histogram`).
template <int W>
bool packword(const letterlayout &layout, const int16_t limit[26], const char *w, counts<W> *out) {
  int16_t need[26] = {};
  for (const char *p = w; *p != '\0'; p++) {
    const int c = static_cast<unsigned char>(*p) - 'A';
    if (c < 0 || c >= 26 || layout.field[c].width == 0 || ++need[c] > limit[c]) {
      return false;
    }
  }
  counts<W> r{};
  for (int c = 0; c < 26; c++) {
    if (need[c] != 0) {
      r.w[layout.field[c].word] += static_cast<uint64_t>(need[c]) << layout.field[c].shift;
    }
  }
  *out = r;
  return true;
}

// The guard bit of every field.
template <int W> counts<W> guardbits(const letterlayout &layout) {
  counts<W> r{};
  for (const letterfield &f : layout.field) {
    if (f.width != 0) {
      r.w[f.word] |= uint64_t{1} << (f.shift + f.width - 1);
    }
  }
  return r;
}

// Below each guard bit, every bit of its field: added to counts with clear
// guards, it sets exactly the guards of the letters that are there at all.
template <int W> counts<W> lowfill(const letterlayout &layout) {
  counts<W> r{};
  for (const letterfield &f : layout.field) {
    if (f.width != 0) {
      r.w[f.word] |= ((uint64_t{1} << (f.width - 1)) - 1) << f.shift;
    }
  }
  return r;
}
