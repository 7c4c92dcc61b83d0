#include "dictionary/dictionary.h"

#include <stdexcept>

namespace {

// Codes are packed most significant bit first, five bits each, straddling
// byte boundaries; `used` counts the bits already taken in the last byte.
struct bitwriter {
  std::vector<uint8_t> bytes;
  int used = 8;
};

void putcode(bitwriter &w, uint8_t code) {
  for (int bit = 4; bit >= 0; bit--) {
    if (w.used == 8) {
      w.bytes.push_back(0);
      w.used = 0;
    }
    if (((code >> bit) & 1) != 0) {
      w.bytes.back() = static_cast<uint8_t>(w.bytes.back() | (0x80 >> w.used));
    }
    w.used++;
  }
}

// The reader takes the first code of a record as a prefix count unless it
// is 26 (mark) or 31 (end).  A record that repeats the word before it
// carries a prefix count of N or more, N itself where that is below the
// mark, else 27, which the reader takes the same way.
constexpr uint8_t mark_code = 26;
constexpr uint8_t again_code = 27;

void checkword(int16_t len, const std::string &word) {
  if (word.size() != static_cast<size_t>(len)) {
    throw std::invalid_argument("encodewordfile(): word '" + word + "' is not " +
                                std::to_string(len) + " letters long");
  }
  for (const char c : word) {
    if (c < 'A' || c > 'Z') {
      throw std::invalid_argument("encodewordfile(): word '" + word +
                                  "' holds a character other than A to Z");
    }
  }
}

} // namespace

std::vector<uint8_t> encodewordfile(int16_t len, const std::vector<wordentry> &words) {
  if (len < 1 || len > longest_word) {
    throw std::invalid_argument("encodewordfile(): word length " + std::to_string(len) +
                                " out of range");
  }
  bitwriter w;
  putcode(w, 0);
  putcode(w, 0);
  const std::string *previous = nullptr;
  for (const wordentry &e : words) {
    checkword(len, e.word);
    if (e.marked) {
      putcode(w, mark_code);
    }
    // The first record has no predecessor: its prefix count is 0 whatever
    // the reader's buffer holds.  A repeated word shares all `len` letters,
    // which the reader takes as "the previous word again".
    int16_t prefix = 0;
    if (previous != nullptr) {
      while (prefix < len && (*previous)[static_cast<size_t>(prefix)] ==
                                 e.word[static_cast<size_t>(prefix)]) {
        prefix++;
      }
    }
    putcode(w, prefix == len && len >= mark_code ? again_code : static_cast<uint8_t>(prefix));
    for (int16_t p = prefix; p < len; p++) {
      putcode(w, static_cast<uint8_t>(e.word[static_cast<size_t>(p)] - 'A'));
    }
    previous = &e.word;
  }
  putcode(w, 31);
  return w.bytes;
}
