/*
 * Assigns bit fields greedily in alphabet order, opening another word when the next field won't
 * fit.
 */
#include "search/search.h"

letterlayout layoutletters(const int16_t histogram[26]) {
  letterlayout layout{};
  int word = 0;
  int used = 0; // bits taken in the current word
  for (int c = 0; c < 26; c++) {
    const int16_t count = histogram[c];
    // Its width stays 0, so packword() rejects the letter.
    if (count <= 0) {
      continue;
    }
    int bits = 0;
    while ((count >> bits) != 0) {
      bits++;
    }
    // Count 5 needs 3 bits, 4 with the guard.
    const int width = bits + 1;
    if (used + width > 64) {
      word++;
      used = 0;
    }
    layout.field[c] = {static_cast<uint8_t>(word), static_cast<uint8_t>(used), static_cast<uint8_t>(width)};
    used += width;
  }
  layout.words = word + 1;
  return layout;
}
