#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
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

// A length above six is read when the limits reach it and its file is
// there; without a file it has no words and shows nothing at all, so a
// dictionary of six files loads as it always did whatever -a says.
TEST_F(Loader, ALongerLengthIsReadOnlyWhenItsFileIsThere) {
  writedictionary(dir.path, {"LA", "ON", "LOOP", "POLLINATED", "*NATIONWIDE"});
  struct longcase {
    int16_t maxlen;
    int16_t status;
    std::string shown; // what stderr must hold
    std::string notshown;
    int32_t tens;      // candidates of ten letters
  };
  const std::string d = dir.path + "/";
  const longcase cases[] = {
      {12, 1, "File '" + d + "6.cmp': 0 words (0 bytes); 0 words read.\nFile '" + d +
                  "10.cmp': 2 words (22 bytes); reading...2 words read.\n5 words total (33 bytes total); "
                  "shortest=2, longest=10\n",
       "7.cmp", 2},
      // Lengths 1 to 6 and 10 of M = 12: 10 shows 79% and 81%.
      {12, 0, "\b\b\b\b\b\b\b\b\b\b 6/12  45%\b\b\b\b 47%\b\b\b\b\b\b\b\b\b\b10/12  79%\b\b\b\b 81%"
              "\b\b\b\b\b\b\b\b\b\bshortest=2, longest=10\n",
       " 7/12", 2},
      {9, 1, "File '" + d + "6.cmp': 0 words (0 bytes); 0 words read.\n3 words total (11 bytes total); ", "10.cmp", 0},
  };
  for (const longcase &c : cases) {
    SCOPED_TRACE("-a" + std::to_string(c.maxlen) + " -s" + std::to_string(c.status));
    resetall();
    MAX_WORD_LEN = c.maxlen;
    STATUS = c.status;
    FLAG_INTERESTING = 1;
    const captured r = load(dir.path, "pollnationwide", phrase);
    ASSERT_EQ(r.code, -1) << visible(r.err);
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << visible(r.err);
    EXPECT_EQ(r.err.find(c.notshown), std::string::npos) << visible(r.err);
    EXPECT_EQ(COUNTS[10], c.tens);
    if (c.tens != 0) {
      EXPECT_EQ(slot(10, 0) + slot(10, 1), "NATIONWIDEPOLLINATED");
      EXPECT_EQ(candidateinteresting(10, 0), 1);
      EXPECT_EQ(candidateinteresting(10, 1), 0);
    }
  }
  // A name that is there but is no word file is reported, as for any length.
  mkdir((d + "8.cmp").c_str(), 0700);
  resetall();
  MAX_WORD_LEN = 12;
  const captured r = load(dir.path, "pollnationwide", phrase);
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("\ncountwordfile(): word file '" + d + "8.cmp' is not a regular file.\n"), std::string::npos)
      << visible(r.err);
}

// A longer length whose file is there as a name but cannot be opened is
// no missing length: the run ends as it would for 1.cmp to 6.cmp, instead
// of going on without that length's words.  (A folder there is reported
// in the test above; a file without read permission, which root reads
// anyway, in the robustness tests.)
TEST_F(Loader, ALongerWordFileThatCannotBeOpenedEndsTheRun) {
  writedictionary(dir.path, {"LA", "ON", "LOOP", "POLLINATED", "*NATIONWIDE"});
  const std::string eight = dir.file("8.cmp");
  struct unopenable {
    const char *name;
    const char *target; // of the symbolic link 8.cmp
  };
  const unopenable cases[] = {
      {"a dangling symbolic link", "gone.cmp"},
      {"a symbolic link to itself", "8.cmp"},
      {"a symbolic link into a folder that is not there", "nowhere/8.cmp"},
  };
  for (const unopenable &c : cases) {
    for (const int16_t status : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (status != 0 ? ", -s1" : ""));
      resetall();
      std::remove(eight.c_str());
      ASSERT_EQ(symlink(c.target, eight.c_str()), 0);
      MAX_WORD_LEN = 12;
      STATUS = status;
      const captured r = load(dir.path, "pollnationwide", phrase);
      EXPECT_EQ(r.code, 255);
      const std::string message = "\ncountwordfile(): fopen() failed for word file '" + eight + "'.\n";
      EXPECT_TRUE(endswith(r.err, (status != 0 ? "File '" + eight + "': " : std::string(" 8/12  62%")) + message))
          << visible(r.err);
    }
  }
  // Without the name at all, the length is left out without a word.
  std::remove(eight.c_str());
  resetall();
  MAX_WORD_LEN = 12;
  const captured r = load(dir.path, "pollnationwide", phrase);
  EXPECT_EQ(r.code, -1) << visible(r.err);
  EXPECT_EQ(r.err.find("8.cmp"), std::string::npos) << visible(r.err);
  EXPECT_EQ(COUNTS[10], 2);
}

// What a plain reading of a word file with the word reader and the fit
// test keeps: every word that fits, in file order, with its mark, and a
// given word of -u where it stands among them (and left out under -d);
// and whether the file is damaged, as the loading warns of it.
struct plainreading {
  std::vector<std::pair<std::string, int16_t>> fits;
  int32_t place = -1;
  bool damaged = false;
};

plainreading readplainly(const std::string &name, int16_t len, const char *given, int16_t nodupes) {
  plainreading p;
  WORDFILE = std::fopen(name.c_str(), "rb");
  if (WORDFILE == nullptr) {
    ADD_FAILURE() << name;
    return p;
  }
  in_index = 0;
  EXPECT_EQ(readheader(), 1) << name;
  char buffer[longest_word + 1];
  std::memset(buffer, '@', sizeof buffer);
  buffer[len] = '\0';
  int16_t marked = 0;
  while (readwordfrom(buffer, len, &marked) != 0) {
    p.damaged = p.damaged || std::string(buffer).find_first_of("[\\]^_`") != std::string::npos;
    if (given != nullptr && std::string(buffer) == given) {
      p.place = p.place < 0 ? static_cast<int32_t>(p.fits.size()) : p.place;
      if (nodupes != 0) {
        continue;
      }
    }
    if (testword(buffer, marked) == 1) {
      p.fits.emplace_back(buffer, marked);
    }
  }
  p.damaged = p.damaged || std::feof(WORDFILE) != 0 || std::fgetc(WORDFILE) != EOF;
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return p;
}

// Loads the word files of `dir` for the phrase with every interesting flag
// kept and checks the store, length by length, against a plain reading.
void expectplainstore(const std::string &dir, const char *phrase, int16_t maxlen, const char *given,
                      int16_t nodupes) {
  SCOPED_TRACE(std::string(phrase) + " -a" + std::to_string(maxlen) +
               (given != nullptr ? std::string(" -u") + given : "") + (nodupes != 0 ? " -d" : ""));
  resetall();
  MAX_WORD_LEN = maxlen;
  FLAG_INTERESTING = 1;
  NO_DUPES = nodupes;
  std::string storage = phrase;
  WORDDIR = dir.c_str();
  const captured r = capture([&] {
    setphrase(storage.data());
    setupwordstack();
    if (given != nullptr) {
      ASSERT_EQ(takeoutgiven(given), 1);
    }
    readwords();
  });
  ASSERT_EQ(r.code, -1) << visible(r.err);
  int32_t place = -1;
  int32_t total = 0;
  for (int16_t len = 1; len <= maxlen && len <= static_cast<int16_t>(storage.size()); len++) {
    const std::string name = dir + "/" + std::to_string(len) + ".cmp";
    if (len > short_words && access(name.c_str(), F_OK) != 0) {
      EXPECT_EQ(COUNTS[len], 0);
      continue;
    }
    const plainreading p = readplainly(name, len, given, nodupes);
    ASSERT_EQ(COUNTS[len], static_cast<int32_t>(p.fits.size())) << len;
    for (size_t j = 0; j < p.fits.size(); j++) {
      ASSERT_EQ(slot(len, static_cast<int32_t>(j)), p.fits[j].first) << len << " " << j;
      ASSERT_EQ(candidateinteresting(len, static_cast<int32_t>(j)), p.fits[j].second) << len << " " << j;
    }
    if (!p.fits.empty()) {
      EXPECT_EQ(WORDS[len][p.fits.size() * static_cast<size_t>(len + 1)], '\0') << len;
    }
    EXPECT_EQ(r.err.find("Warning: word file '" + name + "' is damaged") != std::string::npos, p.damaged) << len;
    place = place < 0 ? p.place : place;
    total += static_cast<int32_t>(p.fits.size());
  }
  EXPECT_GT(total, 0);
  if (given != nullptr) {
    ASSERT_EQ(TAKENOUTCOUNT, 1);
    EXPECT_EQ(TAKENOUT[0].place, place);
  }
}

TEST_F(Loader, StoresWhatAPlainReadingOfTheEnglishDictionaryKeeps) {
  const std::string english = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";
  // Every letter twice: most words of every length fit.
  const char *const everyletter = "aabbccddeeffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz";
  expectplainstore(english, "listen", 6, nullptr, 0);
  expectplainstore(english, "schoolmaster", 22, nullptr, 0);
  expectplainstore(english, "elegantsolution", 22, nullptr, 0);
  expectplainstore(english, "thecountryside", 22, "COUNTRY", 0);
  expectplainstore(english, "thecountryside", 22, "COUNTRY", 1);
  expectplainstore(english, everyletter, 22, nullptr, 0);
  expectplainstore(english, everyletter, 22, "QUIZ", 1);
}

// The same for files of random codes after a good header, where records
// of every shape follow one another: prefix counts past the length, marks
// before any code, letter codes 26 to 31, words of up to 26 letters whose
// letters reach past one 64-bit load, and no end code (or one, and bytes
// after it).
TEST_F(Loader, StoresWhatAPlainReadingOfRandomFilesKeeps) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE(round);
    tempdir files;
    for (int16_t len = 1; len <= longest_word; len++) {
      std::vector<int> codes = {0, 0};
      const int records = 1 + static_cast<int>(random() % 400);
      for (int k = 0; k < records; k++) {
        if (random() % 4 != 0) {
          codes.push_back(26);
        }
        // Mostly prefix counts that a sorted list would have, some past
        // the length; letters mostly from a few, now and then 26 to 31.
        const int prefix = static_cast<int>(random() % 8 == 0 ? random() % 32 : random() % static_cast<unsigned>(len));
        codes.push_back(prefix == 31 && k + 1 < records ? 30 : prefix);
        for (int p = prefix; p < len; p++) {
          codes.push_back(static_cast<int>(random() % 997 == 0 ? 26 + random() % 6 : random() % 9));
        }
      }
      if (round % 3 != 0) {
        codes.push_back(31);
      }
      std::vector<uint8_t> bytes = packcodes(codes);
      if (round % 5 == 1) {
        bytes.push_back(0x5A);
      }
      writebytes(files.file(std::to_string(len) + ".cmp"), bytes);
    }
    const std::string phrases[] = {"abcdefghiabcdefghiabcdefghi", "abacus", "decaf" + std::string(40, 'a') + "bbcc"};
    expectplainstore(files.path, phrases[round % 3].c_str(), longest_word, nullptr, 0);
    expectplainstore(files.path, "abcabcabcdddeeffgghhii", longest_word, "ABC", round % 2);
  }
}

// The block limit holds for the six short lengths only.
TEST_F(Loader, ALongerLengthHasNoBlockLimit) {
  writewords(dir.path, 7, std::vector<std::string>(9000, "AAAAAAA"));
  MIN_WORD_LEN = 7;
  MAX_WORD_LEN = 7;
  const captured r = load(dir.path, "aaaaaaa", phrase);
  EXPECT_EQ(r.code, -1) << visible(r.err);
  EXPECT_EQ(COUNTS[7], 9000); // 9,001 slots of 8 bytes: over 65,535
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
