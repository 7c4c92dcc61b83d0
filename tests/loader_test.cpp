#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Loads the word files of `dir` for `phrase` as the driver would, with
// the settings already made by the test.
captured load(const std::string &dir, const char *phrase, std::string &storage) {
  storage = phrase;
  WORDDIR = dir.c_str();
  return capture([&] {
    setphrase(storage.data());
    setupwordstack();
    readwords();
  });
}

class Loader : public ::testing::Test {
protected:
  void SetUp() override { resetall(); }
  void TearDown() override { resetall(); }
  tempdir dir;
  std::string phrase;
};

std::string slot(int16_t len, int32_t j) { return std::string(WORDS[len] + j * (len + 1)); }

TEST_F(Loader, KeepsTheFittingWordsInFileOrderWithTheirMarks) {
  writewords(dir.path, 1, {"A", "E", "X"});
  writewords(dir.path, 2, {"*AT", "TA", "TE", "TA"});
  writewords(dir.path, 3, {"ATE", "*EAT", "TEA", "TEE", "*TEA"});
  writewords(dir.path, 4, {"ZZZZ"});
  writewords(dir.path, 5, {});
  writewords(dir.path, 6, {});
  FLAG_INTERESTING = 1;
  STATUS = 1;
  const captured r = load(dir.path, "tea", phrase);
  ASSERT_EQ(r.code, -1) << visible(r.err);
  EXPECT_EQ(COUNTS[1], 2);
  EXPECT_EQ(COUNTS[2], 4); // a word twice in the file is stored twice
  EXPECT_EQ(COUNTS[3], 4);
  EXPECT_EQ(COUNTS[4], 0);
  EXPECT_EQ(WORDS[4], nullptr);
  EXPECT_EQ(slot(2, 0) + slot(2, 1) + slot(2, 2) + slot(2, 3), "ATTATETA");
  EXPECT_EQ(slot(3, 3), "TEA");
  EXPECT_EQ(WORDS[3][4 * 4], '\0'); // the spare slot stays zero
  const int marks3[] = {0, 1, 0, 1};
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(candidateinteresting(3, j), marks3[j]) << j;
  }
  EXPECT_EQ(candidateinteresting(2, 0), 1);
  EXPECT_EQ(INTERESTINGS[1][0], 0);
  EXPECT_EQ(MIN_WORD_LEN, 1);
  EXPECT_EQ(MAX_WORD_LEN, 3);
  const std::string d = dir.path + "/";
  EXPECT_EQ(r.err, "File '" + d + "1.cmp': 2 words (4 bytes); reading...2 words read.\n"
                   "File '" + d + "2.cmp': 4 words (12 bytes); reading...4 words read.\n"
                   "File '" + d + "3.cmp': 4 words (16 bytes); reading...4 words read.\n"
                   "10 words total (32 bytes total); shortest=1, longest=3\n");
}

TEST_F(Loader, PercentageDisplayRewritesItsFieldInPlace) {
  writedictionary(dir.path, {"LA", "ON", "LOOP"});
  MIN_WORD_LEN = 2;
  const captured r = load(dir.path, "pollnationwide", phrase);
  ASSERT_EQ(r.code, -1) << visible(r.err);
  // For M = 6: (p1, p2) of lengths 2 to 6.
  const int pairs[][2] = {{25, 29}, {41, 45}, {58, 62}, {75, 79}, {91, 95}};
  std::string expected = "          ";
  for (int len = 2; len <= 6; len++) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\b\b\b\b\b\b\b\b\b\b%2d/%2d %3d%%\b\b\b\b%3d%%", len, 6, pairs[len - 2][0],
                  pairs[len - 2][1]);
    expected += buf;
  }
  expected += "\b\b\b\b\b\b\b\b\b\bshortest=2, longest=4\n";
  EXPECT_EQ(visible(r.err), visible(expected));
}

TEST_F(Loader, ShortPhraseLimitsTheLengthsAndThePercentages) {
  // Only 1.cmp to 3.cmp exist: longer lengths are never opened.
  writewords(dir.path, 1, {"A"});
  writewords(dir.path, 2, {"XY"});
  writewords(dir.path, 3, {"CAB"});
  const captured r = load(dir.path, "abc", phrase);
  ASSERT_EQ(r.code, -1) << visible(r.err);
  EXPECT_EQ(visible(r.err), visible("          "
                                    "\b\b\b\b\b\b\b\b\b\b 1/ 3  16%\b\b\b\b 24%"
                                    "\b\b\b\b\b\b\b\b\b\b 2/ 3  50%\b\b\b\b 58%"
                                    "\b\b\b\b\b\b\b\b\b\b 3/ 3  83%\b\b\b\b 91%"
                                    "\b\b\b\b\b\b\b\b\b\bshortest=1, longest=3\n"));
  EXPECT_EQ(COUNTS[2], 0);
}

TEST_F(Loader, NoCandidatesAtAllLeavesLongestZero) {
  writedictionary(dir.path, {"XYZ"});
  STATUS = 1;
  const captured r = load(dir.path, "abc", phrase);
  ASSERT_EQ(r.code, -1);
  EXPECT_EQ(MAX_WORD_LEN, 0);
  EXPECT_EQ(MIN_WORD_LEN, 1);
  EXPECT_NE(r.err.find("0 words total (0 bytes total); shortest=1, longest=0\n"), std::string::npos);
  EXPECT_EQ(r.err.find("reading..."), std::string::npos);
}

TEST_F(Loader, BlockLimitAllowsExactly9361SixLetterWords) {
  // Enough distinct six-letter words from a two-letter alphabet is not
  // possible, so repeat one word: duplicates are stored like any other.
  for (const int n : {9361, 9362}) {
    SCOPED_TRACE(n);
    resetall();
    writewords(dir.path, 6, std::vector<std::string>(static_cast<size_t>(n), "AAAAAA"));
    MIN_WORD_LEN = 6;
    const captured r = load(dir.path, "aaaaaa", phrase);
    if (n == 9361) {
      EXPECT_EQ(r.code, -1) << visible(r.err);
      EXPECT_EQ(COUNTS[6], 9361);
    } else {
      EXPECT_EQ(r.code, 255);
      const std::string message = "\nreadwords(): calloc() failed for WORDS[6].\n";
      ASSERT_GE(r.err.size(), message.size());
      EXPECT_EQ(visible(r.err.substr(r.err.size() - message.size())), visible(message));
    }
  }
}

TEST_F(Loader, ReportsMissingAndDamagedFiles) {
  struct failcase {
    const char *name;
    std::vector<uint8_t> bytes; // written as 2.cmp; empty name = no file
    bool directory;
    std::string message;
  };
  const std::string f = dir.path + "/2.cmp";
  const failcase cases[] = {
      {"missing", {}, false, "\ncountwordfile(): fopen() failed for word file '" + f + "'.\n"},
      {"empty", {}, false, "\nDictionary file '" + f + "' has bad header.\n"},
      {"one byte", {0x00}, false, "\nDictionary file '" + f + "' has bad header.\n"},
      {"bad header", packcodes({1, 0, 31}), false, "\nDictionary file '" + f + "' has bad header.\n"},
      {"a directory", {}, true, "\ncountwordfile(): word file '" + f + "' is not a regular file.\n"},
  };
  for (const failcase &c : cases) {
    SCOPED_TRACE(c.name);
    resetall();
    writewords(dir.path, 1, {"A"});
    std::remove(f.c_str());
    rmdir(f.c_str());
    if (c.directory) {
      mkdir(f.c_str(), 0700);
    } else if (std::string(c.name) != "missing") {
      writebytes(f, c.bytes);
    }
    MAX_WORD_LEN = 2;
    const captured r = load(dir.path, "ab", phrase);
    EXPECT_EQ(r.code, 255);
    const size_t at = r.err.find('\n');
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(visible(r.err.substr(at)), visible(c.message));
    rmdir(f.c_str());
  }
}

} // namespace
