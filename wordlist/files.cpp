// The word files that a collection of words makes, as bytes: what
// wordloom-mkdict writes into a folder, and what a run given a plain list
// loads from memory.
#include "wordlist/wordlist.h"

bool writesfile(const wordcollection &c, int16_t len) { return len <= short_words || !c.words[len].empty(); }

std::vector<uint8_t> encodelength(const wordcollection &c, int16_t len) {
  std::vector<wordentry> entries;
  entries.reserve(c.words[len].size());
  for (const auto &[word, marked] : c.words[len]) {
    entries.push_back({word, marked});
  }
  return encodewordfile(len, entries);
}
