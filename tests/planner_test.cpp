#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "planner/planner.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Gives exactly the lengths in `usable` a candidate (the table looks at
// nothing but the counts) and narrows the limits to them as loading does.
void uselengths(const std::vector<int> &usable) {
  MIN_WORD_LEN = 1;
  MAX_WORD_LEN = longest_word;
  for (const int len : usable) {
    COUNTS[len] = 1;
  }
  narrowlengths();
}

// Builds the table for a phrase of `letters` letters; the progress text is
// returned.
std::string buildtable(int16_t letters) {
  STRINGLEN = letters;
  LETTERSLEFT = letters;
  const captured r = capture([] { computerangetable(); });
  EXPECT_EQ(r.code, -1) << visible(r.err);
  return r.err;
}

// Fills the candidate store with `words` in the given order per length,
// in zero-filled blocks like the loader's, and narrows the limits.
void setstore(const std::vector<std::string> &words) {
  std::vector<std::string> bylen[7];
  for (const std::string &w : words) {
    bylen[w.size()].push_back(w);
  }
  std::vector<int> usable;
  for (int len = 1; len <= 6; len++) {
    const size_t n = bylen[len].size();
    if (n == 0) {
      continue;
    }
    WORDS[len] = static_cast<char *>(std::calloc(n + 1, static_cast<size_t>(len) + 1));
    for (size_t j = 0; j < n; j++) {
      std::memcpy(WORDS[len] + j * static_cast<size_t>(len + 1), bylen[len][j].c_str(),
                  static_cast<size_t>(len) + 1);
    }
    usable.push_back(len);
  }
  uselengths(usable);
  for (const int len : usable) {
    COUNTS[len] = static_cast<int32_t>(bylen[len].size());
  }
}

// ---- The two searches that define the table --------------------------------
//
// The table is built without them, since they are exponential for entries
// without a split; they stay here as its oracle.  Both hand their running
// total and their stop flag from level to level through DONE and GLOBAL.

int DONE = 0;   // a split has been completed
int GLOBAL = 0; // letters the split under trial has not covered

bool usable(int len) {
  return len >= 1 && len <= longest_word && len >= MIN_WORD_LEN && len <= MAX_WORD_LEN && COUNTS[len] != 0;
}

// Longest length of the first split found, lengths from `len` down.  Most
// copies of the longest length first, so that the first split found is
// one that holds the longest length of any split.
int findmax(int len) {
  for (int i = len; i >= MIN_WORD_LEN && DONE == 0; i--) {
    if (!usable(i)) {
      continue;
    }
    const int hold = GLOBAL;
    for (int j = hold / i; j >= 0 && DONE == 0; j--) {
      GLOBAL = hold - j * i;
      if (GLOBAL == 0) {
        DONE = 1;
        return j > 0 ? i : 0;
      }
      int t = i - 1 < GLOBAL ? i - 1 : GLOBAL;
      while (t >= 1 && !usable(t)) {
        t--;
      }
      if (t >= 1) {
        const int r = findmax(t);
        if (r > 0) {
          return j > 0 ? i : r;
        }
      }
    }
    GLOBAL = hold;
  }
  return 0;
}

// Shortest length of the first split found, lengths from `len` up to
// `maxl`.  Counts 1 to q before none, so that a split that uses this
// length at all is found before one made only of longer lengths.
int findmin(int len, int maxl) {
  for (int i = len; i <= maxl && DONE == 0; i++) {
    if (!usable(i)) {
      continue;
    }
    const int hold = GLOBAL;
    const int q = hold / i;
    for (int trial = 1; trial <= q + 1 && DONE == 0; trial++) {
      const int k = trial <= q ? trial : 0;
      GLOBAL = hold - k * i;
      if (GLOBAL == 0) {
        DONE = 1;
        return k > 0 ? i : 0;
      }
      int t = i + 1;
      while (t <= maxl && !usable(t)) {
        t++;
      }
      if (t <= maxl) {
        const int r = findmin(t, maxl);
        if (r > 0) {
          return k > 0 ? i : r;
        }
      }
    }
    GLOBAL = hold;
  }
  return 0;
}

class Planner : public ::testing::Test {
protected:
  void SetUp() override { resetall(); }
  void TearDown() override { resetall(); }
};

struct entrycase {
  std::vector<int> usable;
  int n;
  int cap;
  int min;
  int max;
};

TEST_F(Planner, RangeTableEntriesGiveShortestAndLongestLengthOfAnySplit) {
  const entrycase cases[] = {
      {{2, 3}, 7, 3, 2, 3},           // only 3 + 2 + 2
      {{2, 3}, 7, 2, 0, 0},           // no odd number is made of twos
      {{3, 5}, 8, 5, 3, 5},
      {{3, 5}, 8, 3, 0, 0},
      {{3, 5}, 8, 4, 0, 0},
      {{3, 5}, 6, 5, 3, 3},           // 3 + 3; 5 cannot be used
      {{3, 5}, 10, 5, 5, 5},          // 5 + 5; 3 cannot be used
      {{3, 5}, 7, 5, 0, 0},
      {{1, 2, 3, 4, 5, 6}, 10, 6, 1, 6},
      {{4, 6}, 10, 6, 4, 6},
      {{4, 6}, 10, 5, 0, 0},          // 4 + 4 leaves 2
      {{6}, 6, 6, 6, 6},
      {{2}, 9, 9, 0, 0},              // a cap above MAX_WORD_LEN adds nothing
  };
  for (const entrycase &c : cases) {
    SCOPED_TRACE("usable " + ::testing::PrintToString(c.usable) + " n=" + std::to_string(c.n) +
                 " cap=" + std::to_string(c.cap));
    resetall();
    uselengths(c.usable);
    buildtable(static_cast<int16_t>(c.n));
    EXPECT_EQ(rangeat(c.n, c.cap).min, c.min);
    EXPECT_EQ(rangeat(c.n, c.cap).max, c.max);
  }
}

TEST_F(Planner, CapsAboveMaxWordLenEqualTheCapMaxWordLen) {
  for (const std::vector<int> &usable : std::vector<std::vector<int>>{{1, 2, 3, 4, 5, 6}, {3, 5}, {2, 4}}) {
    SCOPED_TRACE(::testing::PrintToString(usable));
    resetall();
    uselengths(usable);
    buildtable(10);
    for (int l = MAX_WORD_LEN + 1; l <= 10; l++) {
      EXPECT_EQ(rangeat(10, l).min, rangeat(10, MAX_WORD_LEN).min) << l;
      EXPECT_EQ(rangeat(10, l).max, rangeat(10, MAX_WORD_LEN).max) << l;
    }
  }
}

TEST_F(Planner, NoCandidateWordsGiveAnAllZeroTable) {
  uselengths({});
  MIN_WORD_LEN = 1; // loading leaves the lower limit as it was
  buildtable(7);
  for (int n = 1; n <= 7; n++) {
    for (int l = MIN_WORD_LEN; l <= n; l++) {
      EXPECT_EQ(rangeat(n, l).min, 0) << n << " " << l;
      EXPECT_EQ(rangeat(n, l).max, 0) << n << " " << l;
    }
  }
}

struct progresscase {
  int16_t letters;
  const char *err;
};

TEST_F(Planner, ProgressShowsEachRowsPercentageThenDone) {
  const progresscase cases[] = {
      {1, ":     \b\b\b\b  0%\b\b\b\b100%\b\b\b\bDone.\n"},
      {2, ":     \b\b\b\b  0%\b\b\b\b 50%\b\b\b\b100%\b\b\b\bDone.\n"},
      {3, ":     \b\b\b\b  0%\b\b\b\b 33%\b\b\b\b 66%\b\b\b\b100%\b\b\b\bDone.\n"},
      {8, ":     \b\b\b\b  0%\b\b\b\b 12%\b\b\b\b 25%\b\b\b\b 37%\b\b\b\b 50%"
          "\b\b\b\b 62%\b\b\b\b 75%\b\b\b\b 87%\b\b\b\b100%\b\b\b\bDone.\n"},
  };
  for (const progresscase &c : cases) {
    SCOPED_TRACE(std::to_string(c.letters) + " letters");
    resetall();
    uselengths({1});
    EXPECT_EQ(visible(buildtable(c.letters)), visible(c.err));
    // Every row is there and holds every cap it should, up to the longest
    // usable length, 1 here (the sanitizer build catches a short one); with
    // only ones every split exists.
    for (int n = 0; n <= c.letters; n++) {
      for (int l = 1; l <= n && l <= 1; l++) {
        EXPECT_EQ(RANGETABLE[n].lens[l].max, 1) << n << " " << l;
      }
      for (int l = 1; l <= n; l++) {
        EXPECT_EQ(rangeat(n, l).max, 1) << n << " " << l;
      }
    }
  }
}

// The table is built without the two searches, which are exponential for
// entries without a split; it must still give what they give.  Random
// usable lengths up to 6 or up to 12, some inside wider limits than
// loading would leave.
TEST_F(Planner, TableAgreesWithFindminAndFindmaxEverywhere) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 90; round++) {
    resetall();
    const int top = round % 3 == 2 ? 12 : 6;
    std::vector<int> usable;
    for (int len = 1; len <= top; len++) {
      if (rng() % 2 == 0) {
        usable.push_back(len);
      }
    }
    uselengths(usable);
    if (round % 3 == 0) {
      // Limits wider than the lengths found, and a length that has words
      // but lies outside them: neither may count.
      MIN_WORD_LEN = static_cast<int16_t>(1 + rng() % 2);
      MAX_WORD_LEN = static_cast<int16_t>(4 + rng() % 3);
      if (MAX_WORD_LEN < 6) {
        COUNTS[6] = 1;
      }
      if (MIN_WORD_LEN > 1) {
        COUNTS[1] = 1;
      }
    }
    const int16_t letters = static_cast<int16_t>(20 + rng() % 21);
    SCOPED_TRACE("usable " + ::testing::PrintToString(usable) + " limits " +
                 std::to_string(MIN_WORD_LEN) + ".." + std::to_string(MAX_WORD_LEN) + " letters " +
                 std::to_string(letters));
    buildtable(letters);
    int mismatches = 0;
    for (int n = MIN_WORD_LEN; n <= letters && mismatches < 5; n++) {
      for (int l = MIN_WORD_LEN; l <= n; l++) {
        DONE = 0;
        GLOBAL = n;
        const int lo = findmin(MIN_WORD_LEN, l);
        EXPECT_EQ(GLOBAL, lo != 0 ? 0 : n);
        EXPECT_EQ(DONE, lo != 0 ? 1 : 0);
        DONE = 0;
        GLOBAL = n;
        const int hi = findmax(l);
        EXPECT_EQ(GLOBAL, hi != 0 ? 0 : n);
        const rangeentry e = rangeat(n, l);
        if (e.min != lo || e.max != hi) {
          ADD_FAILURE() << "n=" << n << " cap=" << l << ": table " << e.min << "," << e.max
                        << " searches " << lo << "," << hi;
          mismatches++;
        }
        // Both zero or both lengths within the limits and the cap.
        EXPECT_EQ(e.min == 0, e.max == 0);
        if (e.max != 0) {
          EXPECT_LE(MIN_WORD_LEN, e.min);
          EXPECT_LE(e.min, e.max);
          EXPECT_LE(e.max, l);
        }
        if (l > MIN_WORD_LEN) {
          EXPECT_GE(e.max, rangeat(n, l - 1).max);
          const int16_t prev = rangeat(n, l - 1).min;
          EXPECT_TRUE(prev == 0 || e.min <= prev);
        }
      }
    }
  }
}

// The phrase length the table must cope with, where most rows have no
// split at all: only multiples of six are made of sixes.
TEST_F(Planner, LongPhraseWithOneUsableLength) {
  uselengths({6});
  const std::string err = buildtable(2000);
  EXPECT_NE(err.find("100%\b\b\b\bDone.\n"), std::string::npos);
  EXPECT_EQ(rangeat(1998, 1998).max, 6);
  EXPECT_EQ(rangeat(1998, 1998).min, 6);
  EXPECT_EQ(rangeat(1999, 1999).max, 0);
  EXPECT_EQ(rangeat(2000, 5).max, 0);
}

struct begincase {
  const char *name;
  std::vector<std::string> words; // candidate words in index order per length
  int16_t letters;
  const char *begin;
  int startlen;
  int32_t index;
  int16_t endlen;
  int code; // -1: returns
  std::string err;
};

TEST_F(Planner, ComputebeginChoosesTheStartPoint) {
  const std::vector<std::string> tat = {"A", "T", "AT", "TA", "TAT"};
  const char *const sorry = "Sorry, too few candidate words found to generate any anagrams.\n";
  const std::string notfound = "(Word 'TAX' not found; beginning with optimum word.)\n";
  const begincase cases[] = {
      {"default start", tat, 3, nullptr, 3, 0, 1, -1, ""},
      {"empty begin word", tat, 3, "", 3, 0, 1, -1, ""},
      {"begin word", tat, 3, "TA", 2, 1, 1, -1, "Beginning with word 'TA'.\n"},
      {"first word of its length", tat, 3, "AT", 2, 0, 1, -1, "Beginning with word 'AT'.\n"},
      {"not a candidate", tat, 3, "TAX", 3, 0, 1, -1, notfound},
      {"a prefix does not match", {"TAT", "TATA"}, 4, "TA", 4, 0, 4, -1,
       "(Word 'TA' not found; beginning with optimum word.)\n"},
      {"an extension does not match", {"A", "T", "TA"}, 3, "TAT", 2, 0, 1, -1,
       "(Word 'TAT' not found; beginning with optimum word.)\n"},
      {"only length 6", {"ABCDEF", "FEDCBA"}, 6, nullptr, 6, 0, 6, -1, ""},
      {"only length 3 for 7 letters", {"ABC", "DEF"}, 7, nullptr, 0, 0, 0, 255, sorry},
      {"found begin word never ends the run", {"ABC", "DEF"}, 7, "DEF", 3, 1, 3, -1,
       "Beginning with word 'DEF'.\n"},
      {"unknown begin word, then no start", {"ABC"}, 7, "TAX", 0, 0, 0, 255,
       notfound + sorry},
      {"no candidates at all", {}, 4, nullptr, 0, 0, 0, 255, sorry},
  };
  for (const begincase &c : cases) {
    SCOPED_TRACE(c.name);
    resetall();
    setstore(c.words);
    buildtable(c.letters);
    int startlen = -1;
    int32_t index = -1;
    int16_t endlen = -1;
    const captured r = capture([&] { computebegin(c.begin, &startlen, &index, &endlen); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(visible(r.err), visible(c.err));
    EXPECT_EQ(r.out, "");
    if (c.code == -1) {
      EXPECT_EQ(startlen, c.startlen);
      EXPECT_EQ(index, c.index);
      EXPECT_EQ(endlen, c.endlen);
    }
  }
}

TEST_F(Planner, BeginWordLongerThanMaxWordLenIsNeverFound) {
  setstore({"A", "T", "AT", "TA", "TAT"});
  buildtable(3);
  // The three-letter word is still in the store, but outside the limits.
  MAX_WORD_LEN = 2;
  int startlen = 0;
  int32_t index = 0;
  int16_t endlen = 0;
  const captured r = capture([&] { computebegin("TAT", &startlen, &index, &endlen); });
  EXPECT_EQ(visible(r.err), visible("(Word 'TAT' not found; beginning with optimum word.)\n"));
  EXPECT_EQ(startlen, 2);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(endlen, 1);
}

} // namespace
