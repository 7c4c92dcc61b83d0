#include "dictionary/dictionary.h"

FILE *WORDFILE = nullptr;
uint8_t in_index = 0;
const uint8_t LEFTMOST[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

int16_t in() {
  static uint8_t ch = 0;
  int16_t got = 0;
  int16_t r = 0;
  while (got < 5) {
    if (in_index == 0) {
      const int c = getc_unlocked(WORDFILE);
      if (c == EOF) {
        // The bits gathered so far are dropped, and in_index stays 0, so
        // every later call meets the end of the file again.
        return -1;
      }
      in_index = 8;
      ch = static_cast<uint8_t>(c);
    }
    const int16_t shift = in_index < 5 - got ? in_index : static_cast<int16_t>(5 - got);
    r = static_cast<int16_t>((r << shift) | ((ch & LEFTMOST[shift]) >> (8 - shift)));
    ch = static_cast<uint8_t>(ch << shift);
    in_index = static_cast<uint8_t>(in_index - shift);
    got = static_cast<int16_t>(got + shift);
  }
  return r;
}

int16_t readheader() {
  const int16_t a = in();
  const int16_t b = in();
  return a == 0 && b == 0 ? 1 : 0;
}

char *readword(char *s, int16_t len, int16_t *marked) {
  *marked = 0;
  int16_t k = in();
  if (k == -1 || k == 31) {
    return nullptr;
  }
  if (k == 26) {
    *marked = 1;
    k = in();
    if (k == -1) {
      return nullptr;
    }
  }
  // A code of -1 here (the file ended inside the letters) stores 64, '@',
  // which no phrase holds, so the damaged word can never fit.
  for (int16_t p = k; p < len; p++) {
    s[p] = static_cast<char>(in() + 65);
  }
  return s;
}

int16_t readwordfrom(char *dest, int16_t len, int16_t *interesting) {
  return readword(dest, len, interesting) != nullptr ? 1 : 0;
}
