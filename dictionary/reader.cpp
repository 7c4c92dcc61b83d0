#include "dictionary/dictionary.h"

#include <bit>
#include <cstdlib>
#include <cstring>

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

// ---- Word files read whole ----------------------------------------------------
//
// The loading reads each word file into memory and decodes it here, at a
// few instructions a letter: the codes come straight out of 64-bit loads,
// the fit test follows the front coding (the letters a record shares with
// the word before it were tested with that word, so only its new letters
// are), and a word stops being decoded at its first letter that does not
// fit.  Its other letters are only checked for codes 26 to 31, many at
// once: their words can never fit, and the loading warns of such a file.

namespace {

constexpr int16_t mark_code = 26;
constexpr int16_t end_code = 31;

// The 64 bits of the file from bit `pos` on, the first one highest.
inline uint64_t window(const uint8_t *bytes, uint64_t pos) {
  uint64_t w;
  std::memcpy(&w, bytes + (pos >> 3), sizeof w);
  if constexpr (std::endian::native == std::endian::little) {
    w = __builtin_bswap64(w);
  }
  return w << (pos & 7);
}

inline int16_t codeat(const uint8_t *bytes, uint64_t pos) { return static_cast<int16_t>(window(bytes, pos) >> 59); }

// A window always holds at least 57 bits of the file: 11 whole codes, and
// 9 letters after a mark and a prefix count.
constexpr int16_t window_bits = 57;
constexpr int16_t codes_per_window = window_bits / 5;
constexpr int16_t letters_per_window = (window_bits - 10) / 5;

// The highest bit of each of the first n codes of a window.
constexpr uint64_t codetops(int n) {
  uint64_t m = 0;
  for (int k = 0; k < n; k++) {
    m |= uint64_t{1} << (63 - 5 * k);
  }
  return m;
}
constexpr uint64_t code_tops[codes_per_window + 1] = {codetops(0), codetops(1), codetops(2),  codetops(3),
                                                     codetops(4), codetops(5), codetops(6),  codetops(7),
                                                     codetops(8), codetops(9), codetops(10), codetops(11)};

// The bits of a mark code before a record's prefix count, by first code.
constexpr uint8_t mark_bits[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0};
static_assert(mark_bits[mark_code] == 5);

// Non-zero when one of the first n codes of `x` is 26 to 31 (binary 11010
// and up: the two high bits set, and one of the next two).
inline uint64_t nonletters(uint64_t x, int16_t n) { return x & (x << 1) & ((x << 2) | (x << 3)) & code_tops[n]; }

// True when one of the n codes from bit `pos` on is 26 to 31.
bool anynonletter(const uint8_t *bytes, uint64_t pos, int16_t n) {
  while (n > 0) {
    const int16_t m = n < codes_per_window ? n : codes_per_window;
    if (nonletters(window(bytes, pos), m) != 0) {
      return true;
    }
    pos += 5 * static_cast<uint64_t>(m);
    n = static_cast<int16_t>(n - m);
  }
  return false;
}

// What a record with prefix count k holds in a file of length len, worked
// out once a file: the bits from its prefix count to its end, and the top
// bits of its letters within a window that begins at its prefix count
// (the letters past that window, for long words, are looked at apart).
//
// A record's first two codes (its first ten bits) say how long it is: a
// mark and then the prefix count, or the prefix count alone.  Indexed by
// them, `step` gives the bits to the next record and `count` the prefix
// count, so that running over a record waits for one look-up, not for
// three in a row; an end code counts as prefix count 0, which stops every
// run over records.
constexpr int head_codes = 1 << 10;

struct recordshape {
  uint8_t bits[32];
  uint8_t far[32];       // letters beyond the window
  uint64_t letters[32];  // code_tops of the letters in the window, shifted to follow the prefix count
  uint8_t step[head_codes];
  uint8_t count[head_codes];
};

recordshape shapeof(int16_t len) {
  recordshape r;
  for (int16_t k = 0; k < 32; k++) {
    const int16_t n = k < len ? static_cast<int16_t>(len - k) : 0;
    const int16_t near = n < letters_per_window ? n : letters_per_window;
    r.bits[k] = static_cast<uint8_t>(5 + 5 * n);
    r.far[k] = static_cast<uint8_t>(n - near);
    r.letters[k] = code_tops[near] >> 5;
  }
  // Only after a mark does the second code matter.
  for (int first = 0; first < 32; first++) {
    uint8_t *const step = r.step + first * 32;
    uint8_t *const count = r.count + first * 32;
    if (first == mark_code) {
      for (int k = 0; k < 32; k++) {
        step[k] = static_cast<uint8_t>(mark_bits[mark_code] + r.bits[k]);
        count[k] = static_cast<uint8_t>(k);
      }
    } else {
      std::memset(step, r.bits[first], 32);
      std::memset(count, first == end_code ? 0 : first, 32);
    }
  }
  return r;
}

// Runs over the records from bit `pos` on whose shared letters do not fit
// (their prefix count is above `fitting`, a position within the word at
// which a letter does not fit), as long as they lie before bit `roomy`,
// where no record can reach the end of the file; returns the bit of the
// first other record, or of the first after `roomy`.  The letters of the
// records run over are only looked at for codes 26 to 31.
uint64_t skipunfit(const uint8_t *bytes, uint64_t pos, uint64_t roomy, const recordshape &shape, uint32_t fitting,
                   bool &nonletter) {
  uint64_t found = 0;
  bool farfound = false;
  while (pos < roomy) {
    const uint64_t x = window(bytes, pos);
    const uint32_t head = static_cast<uint32_t>(x >> 54);
    const uint32_t k = shape.count[head];
    if (k <= fitting) {
      break;
    }
    // 5 bits more for a mark, looked up rather than branched on: most
    // words carry one, and which do is anyone's guess.
    const uint32_t mark = mark_bits[head >> 5];
    const uint64_t y = x << mark; // from the prefix count on
    found |= y & (y << 1) & ((y << 2) | (y << 3)) & shape.letters[k];
    if (shape.far[k] != 0) {
      farfound = farfound || anynonletter(bytes, pos + mark + 5 * (1 + letters_per_window), shape.far[k]);
    }
    pos += shape.step[head];
  }
  nonletter = nonletter || found != 0 || farfound;
  return pos;
}

void keep(keptwords &kept, const char *word, int16_t len, bool marked) {
  const size_t slot = static_cast<size_t>(len) + 1;
  const size_t j = kept.kept;
  if ((j + 1) * slot > kept.slotroom || j / 8 + 1 > kept.markroom) {
    size_t words = j < 128 ? 256 : 2 * j;
    words = words < kept.limit ? words : kept.limit;
    if (words * slot > kept.slotroom) {
      char *const slots = static_cast<char *>(std::realloc(kept.slots, words * slot));
      if (slots == nullptr) {
        kept.outofmemory = true;
        return;
      }
      kept.slots = slots;
      kept.slotroom = words * slot;
    }
    if (words / 8 + 1 > kept.markroom) {
      uint8_t *const marks = static_cast<uint8_t *>(std::realloc(kept.marks, words / 8 + 1));
      if (marks == nullptr) {
        kept.outofmemory = true;
        return;
      }
      kept.marks = marks;
      kept.markroom = words / 8 + 1;
    }
  }
  std::memcpy(kept.slots + j * slot, word, slot);
  const uint8_t bit = marked ? masks[j % 8] : 0;
  kept.marks[j / 8] = static_cast<uint8_t>(j % 8 == 0 ? bit : kept.marks[j / 8] | bit);
  kept.kept++;
}

// Whether some word of -u has this length: only then must every word of
// the file be decoded whole, to be compared with it.
bool givenoflength(int16_t len) {
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    if (TAKENOUT[k].len == len) {
      return true;
    }
  }
  return false;
}

} // namespace

bool wordfileheader(const uint8_t *bytes, size_t size) { return size >= 2 && (window(bytes, 0) >> 54) == 0; }

wordscan scanwordfile(const uint8_t *bytes, size_t size, int16_t len, keptwords &kept) {
  const uint64_t bits = 8 * static_cast<uint64_t>(size);
  const bool whole = givenoflength(len);
  // The letters of the phrase still free for the word being decoded, by
  // code; codes 26 to 31 are no letters, and '@' (a letter the file never
  // gave) is never looked up: it can only stand from `fitting` on.
  int16_t left[32];
  for (int16_t c = 0; c < 32; c++) {
    left[c] = c < 26 ? HISTOGRAM['A' + c] : 0;
  }
  char word[longest_word + 1];
  std::memset(word, '@', sizeof word);
  word[len] = '\0';
  // word[0] to word[fitting - 1] fit the phrase together and are taken out
  // of `left`; when fitting < len, word[fitting] is the letter that does
  // not fit, and the letters after it are not kept, since no later word
  // that shares them can fit either (unless every word must be whole).
  int16_t fitting = 0;
  int32_t count = 0;
  bool nonletter = false;
  bool endcode = false;
  // The longest record has a mark, a prefix count and len letters: one
  // that starts before `roomy` ends inside the file.
  const uint64_t longest = 5 * (static_cast<uint64_t>(len) + 2);
  const uint64_t roomy = bits > longest ? bits - longest : 0;
  const recordshape shape = shapeof(len);
  uint64_t pos = 10;
  for (;;) {
    if (!whole && fitting < len) {
      pos = skipunfit(bytes, pos, roomy, shape, static_cast<uint32_t>(fitting), nonletter);
    }
    if (pos + 5 > bits) {
      break;
    }
    const uint64_t x = window(bytes, pos);
    int16_t k = static_cast<int16_t>(x >> 59);
    if (k == end_code) {
      endcode = true;
      pos += 5;
      break;
    }
    const bool marked = k == mark_code;
    const int16_t head = marked ? 10 : 5; // the mark and the prefix count
    if (pos + static_cast<uint64_t>(head) > bits) {
      break;
    }
    k = static_cast<int16_t>((x << (head - 5)) >> 59);
    uint64_t at = pos + static_cast<uint64_t>(head); // the record's first letter
    pos = at;
    if (k < len) {
      const int16_t n = static_cast<int16_t>(len - k);
      pos += 5 * static_cast<uint64_t>(n);
      if (pos > bits) {
        // The file ends inside the letters: those it has, then '@', and
        // the list ends after this word, which cannot fit.
        const int16_t got = static_cast<int16_t>((bits - at) / 5);
        for (int16_t p = fitting - 1; p >= k; p--) {
          left[word[p] - 'A']++;
        }
        fitting = k < fitting ? k : fitting;
        for (int16_t p = k; p < len; p++, at += 5) {
          const int16_t c = p - k < got ? codeat(bytes, at) : -1;
          nonletter = nonletter || c >= 26;
          word[p] = static_cast<char>(c + 'A');
        }
        pos = bits;
      } else if (k > fitting && !whole) {
        // Its shared letters already do not fit (the usual case): its own
        // are only looked at for codes 26 to 31.
        nonletter = nonletter || (head + 5 * n <= window_bits ? nonletters(x << head, n) != 0 : anynonletter(bytes, at, n));
        continue;
      } else {
        int16_t p = k;
        if (k <= fitting) {
          for (int16_t q = fitting - 1; q >= k; q--) {
            left[word[q] - 'A']++;
          }
          // The letters from a window at a time, until one does not fit.
          uint64_t w = 0;
          int16_t inwindow = 0;
          for (; p < len; p++) {
            if (inwindow == 0) {
              w = window(bytes, at);
              inwindow = codes_per_window;
            }
            const int16_t c = static_cast<int16_t>(w >> 59);
            w <<= 5;
            inwindow--;
            at += 5;
            word[p] = static_cast<char>(c + 'A');
            if (left[c] == 0) {
              nonletter = nonletter || c >= 26;
              break;
            }
            left[c]--;
          }
          fitting = p;
          p = static_cast<int16_t>(p + (p < len ? 1 : 0));
        }
        if (whole) {
          for (; p < len; p++, at += 5) {
            const int16_t c = codeat(bytes, at);
            nonletter = nonletter || c >= 26;
            word[p] = static_cast<char>(c + 'A');
          }
        } else {
          nonletter = nonletter || anynonletter(bytes, at, static_cast<int16_t>(len - p));
        }
      }
    }
    if (whole && givenwordread(word, len, marked ? 1 : 0, count)) {
      continue;
    }
    if (fitting == len) {
      if (kept.kept < kept.limit && !kept.outofmemory) {
        keep(kept, word, len, marked);
      }
      // A count that would pass 2^31 - 1 (a file of over a gigabyte of
      // repeated records) stays there: far past any block either way.
      count = count < INT32_MAX ? count + 1 : count;
    }
  }
  // After the end code only the fill bits of its byte may follow.
  const char *damage = nullptr;
  if (nonletter) {
    damage = "it holds letter codes from 26 to 31";
  } else if (!endcode) {
    damage = "it ends without its end code";
  } else if (size > (pos + 7) / 8) {
    damage = "it has bytes after its end code";
  }
  return wordscan{count, damage};
}
