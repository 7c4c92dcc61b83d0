#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "tests/support.h"

namespace {

struct record {
  std::string word;
  int16_t marked;
  bool operator==(const record &o) const { return word == o.word && marked == o.marked; }
};

std::ostream &operator<<(std::ostream &os, const record &r) {
  return os << (r.marked != 0 ? "*" : "") << visible(r.word);
}

// Decodes a whole file of length `len` the way the loader does: header,
// then records until the end of the list.
struct decoded {
  int16_t header;
  std::vector<record> records;
};

decoded decode(const std::vector<uint8_t> &bytes, int16_t len) {
  openbytes(bytes);
  char buffer[8];
  for (int p = 0; p < len; p++) {
    buffer[p] = '@';
  }
  buffer[len] = '\0';
  decoded d{readheader(), {}};
  int16_t marked = 0;
  while (d.records.size() < 100 && readwordfrom(buffer, len, &marked) != 0) {
    d.records.push_back({buffer, marked});
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return d;
}

TEST(Reader, DecodesTheWorkedExample) {
  const std::vector<uint8_t> bytes = {0x00, 0x00, 0x20, 0x4F, 0x41, 0x74, 0xC5, 0x6F, 0x80};
  const decoded d = decode(bytes, 3);
  EXPECT_EQ(d.header, 1);
  EXPECT_EQ(d.records, (std::vector<record>{{"CAT", 0}, {"COT", 1}, {"COW", 0}}));
}

TEST(Reader, CodesStraddleByteBoundaries) {
  // Bits 10..14 of the example are the code 0 of CAT's prefix; the code
  // for 'C' (2) takes 1 bit of byte 1 and 4 of byte 2, and so on.  Walk
  // the example code by code.
  openbytes({0x00, 0x00, 0x20, 0x4F, 0x41, 0x74, 0xC5, 0x6F, 0x80});
  const int expected[] = {0, 0, 0, 2, 0, 19, 26, 1, 14, 19, 2, 22, 31};
  for (const int code : expected) {
    EXPECT_EQ(in(), code);
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
}

struct damagedcase {
  const char *name;
  std::vector<uint8_t> bytes;
  int16_t len;
  int16_t header;
  std::vector<record> records;
};

TEST(Reader, HandlesShortAndDamagedFiles) {
  const damagedcase cases[] = {
      {"empty file", {}, 3, 0, {}},
      {"one byte", {0x00}, 3, 0, {}},
      {"empty list", {0x00, 0x3E}, 3, 1, {}},
      {"header without end code", {0x00, 0x00}, 3, 1, {{"@@@", 0}}},
      {"bad header", packcodes({0, 1, 0, 0, 0, 0, 31}), 3, 0, {{"AAA", 0}}},
      {"prefix N or more repeats the previous word",
       packcodes({0, 0, 0, 1, 2, 3, 3, 26, 25, 30, 31}), 3, 1, {{"BCD", 0}, {"BCD", 0}, {"BCD", 1}, {"BCD", 0}}},
      {"mark then end of file", packcodes({0, 0, 26}), 3, 1, {}},
      {"mark then code 31 after a word", packcodes({0, 0, 0, 1, 2, 3, 26, 31, 31}), 3, 1,
       {{"BCD", 0}, {"BCD", 1}}},
      {"end of file inside the letters", packcodes({0, 0, 0, 0, 2, 1}), 5, 1, {{"ACB@@", 0}}},
      {"codes 26 to 31 as letters", packcodes({0, 0, 0, 26, 27, 31, 31}), 3, 1, {{"[\\`", 0}}},
  };
  for (const damagedcase &c : cases) {
    SCOPED_TRACE(c.name);
    const decoded d = decode(c.bytes, c.len);
    EXPECT_EQ(d.header, c.header);
    EXPECT_EQ(d.records, c.records);
  }
}

TEST(Reader, StopsAtTheEndCodeAndReadsNoFurtherByte) {
  // Header, end code, then garbage bytes that must never be consumed.
  std::vector<uint8_t> bytes = packcodes({0, 0, 31});
  bytes.push_back(0xAB);
  openbytes(bytes);
  char buffer[4] = "@@@";
  int16_t marked = 0;
  EXPECT_EQ(readheader(), 1);
  EXPECT_EQ(readwordfrom(buffer, 3, &marked), 0);
  EXPECT_EQ(std::getc(WORDFILE), 0xAB);
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
}

} // namespace
