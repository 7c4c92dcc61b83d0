#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/dictionary.h"

namespace {

std::string hex(const std::vector<uint8_t> &bytes) {
  std::string r;
  for (const uint8_t b : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", b);
    r += buf;
  }
  return r;
}

// One line per word, "*" before a marked one: the form failures show.
std::string listing(const std::vector<wordentry> &words) {
  std::string r;
  for (const wordentry &e : words) {
    r += (e.marked ? "*" : "") + e.word + "\n";
  }
  return r;
}

// Decodes `bytes` with the program's own reader, the way the loader does.
std::vector<wordentry> decode(const std::vector<uint8_t> &bytes, int16_t len, bool *headerok) {
  std::vector<uint8_t> copy = bytes;
  WORDFILE = fmemopen(copy.data(), copy.size(), "rb");
  if (WORDFILE == nullptr) {
    throw std::runtime_error("fmemopen failed");
  }
  in_index = 0;
  std::vector<char> buf(static_cast<size_t>(len) + 1, '@');
  buf[static_cast<size_t>(len)] = '\0';
  *headerok = readheader() == 1;
  std::vector<wordentry> words;
  int16_t marked = 0;
  while (*headerok && readwordfrom(buf.data(), len, &marked) != 0) {
    words.push_back({std::string(buf.data()), marked != 0});
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return words;
}

// The fewest bits the format allows for `words`: header, then per record
// an optional mark, the longest possible prefix count and the other
// letters, then the end code.
size_t minimalbits(int16_t len, const std::vector<wordentry> &words) {
  size_t bits = 10 + 5;
  const std::string *previous = nullptr;
  for (const wordentry &e : words) {
    size_t shared = 0;
    while (previous != nullptr && shared < e.word.size() && (*previous)[shared] == e.word[shared]) {
      shared++;
    }
    bits += (e.marked ? 5 : 0) + 5 + 5 * (static_cast<size_t>(len) - shared);
    previous = &e.word;
  }
  return bits;
}

void expectroundtrip(int16_t len, const std::vector<wordentry> &words) {
  const std::vector<uint8_t> bytes = encodewordfile(len, words);
  bool headerok = false;
  const std::vector<wordentry> back = decode(bytes, len, &headerok);
  EXPECT_TRUE(headerok) << hex(bytes);
  EXPECT_EQ(listing(back), listing(words)) << hex(bytes);
  const size_t bits = minimalbits(len, words);
  ASSERT_EQ(bytes.size(), (bits + 7) / 8) << hex(bytes);
  const unsigned fill = static_cast<unsigned>(bytes.size() * 8 - bits);
  EXPECT_EQ(bytes.back() & ((1u << fill) - 1), 0u) << "fill bits not zero: " << hex(bytes);
}

} // namespace

TEST(Encoder, WritesTheWorkedExampleByteForByte) {
  const std::vector<wordentry> words = {{"CAT", false}, {"COT", true}, {"COW", false}};
  EXPECT_EQ(hex(encodewordfile(3, words)), "00 00 20 4F 41 74 C5 6F 80 ");
}

TEST(Encoder, WritesAnEmptyListAsHeaderAndEndCode) {
  EXPECT_EQ(hex(encodewordfile(4, {})), "00 3E ");
}

TEST(Encoder, RoundTripsThroughTheReader) {
  struct roundtripcase {
    const char *name;
    int16_t len;
    std::vector<wordentry> words;
  };
  const std::vector<roundtripcase> cases = {
      {"single letters, middle one marked", 1, {{"A", false}, {"I", true}, {"O", false}}},
      {"first record marked", 2, {{"AA", true}, {"AB", false}}},
      // A repeat is a record without letters; its mark is its own.
      {"duplicates with and without marks", 3,
       {{"CAT", false}, {"CAT", false}, {"CAT", true}, {"COT", true}, {"COT", false}}},
      {"no shared letters, then all but one", 6,
       {{"ABACUS", false}, {"ZYGOTE", true}, {"ZYGOTA", false}, {"ZYGOTZ", true}}},
      // The encoder front-codes whatever order it is given.
      {"unsorted", 4, {{"WORD", false}, {"LOOM", true}, {"WORM", false}, {"LOAD", false}}},
      {"extreme letters", 5, {{"AAAAA", true}, {"ZZZZZ", true}, {"AZAZA", false}}},
      // The longest length repeats a word with the code 27: 26 is the mark.
      {"longest words, repeated", 26,
       {{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYY", false},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYY", false}}},
  };
  for (const roundtripcase &c : cases) {
    SCOPED_TRACE(c.name);
    expectroundtrip(c.len, c.words);
  }
}

// Random lists put codes at every bit offset of a byte, so every way a code
// can straddle a byte boundary is met, with marks, repeats and prefix
// counts of every size.
TEST(Encoder, RoundTripsRandomListsAtEveryLength) {
  std::mt19937 rng(20240611);
  for (int16_t len = 1; len <= longest_word; len++) {
    for (int round = 0; round < (len <= 6 ? 200 : 50); round++) {
      std::vector<wordentry> words;
      const int n = static_cast<int>(rng() % 40);
      for (int k = 0; k < n; k++) {
        wordentry e{std::string(static_cast<size_t>(len), 'A'), rng() % 3 == 0};
        const bool repeat = !words.empty() && rng() % 5 == 0;
        // Keep part of the previous word so that long prefix counts occur.
        const size_t keep = words.empty() ? 0 : rng() % (static_cast<size_t>(len) + 1);
        for (size_t p = 0; p < e.word.size(); p++) {
          e.word[p] = repeat || p < keep ? words.back().word[p] : static_cast<char>('A' + rng() % 4);
        }
        words.push_back(e);
      }
      SCOPED_TRACE("length " + std::to_string(len) + ", round " + std::to_string(round));
      expectroundtrip(len, words);
      if (testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

TEST(Encoder, RejectsWordsTheFormatCannotHold) {
  struct badcase {
    const char *name;
    int16_t len;
    std::vector<wordentry> words;
  };
  const std::vector<badcase> cases = {
      {"too short", 3, {{"CAT", false}, {"AT", false}}},
      {"too long", 3, {{"CATS", false}}},
      {"lower case", 3, {{"cat", false}}},
      {"character after Z", 3, {{"CA[", false}}},
      {"length 0", 0, {}},
      // Prefix counts of 0 to 26 would run into the mark code.
      {"length 27", 27, {}},
  };
  for (const badcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(encodewordfile(c.len, c.words), std::invalid_argument);
  }
}
