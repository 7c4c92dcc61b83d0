#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/support.h"
#include "threads/threads.h"

namespace {

class Search : public ::testing::Test {
protected:
  void SetUp() override { resetall(); }
  void TearDown() override {
    INTERRUPTED = 0;
    resetall();
  }

  // Sets up the phrase and the candidate store (words in index order per
  // length) as the driver and the loader leave them, bounds included.
  void prepare(const char *text, const std::vector<std::string> &words) {
    phrase = text;
    setphrase(phrase.data());
    setupwordstack();
    fillstore(words);
    narrowlengths();
    derivewordbounds();
  }

  // The driver's run: table and start point first, then the search alone
  // in a capture of its own.
  captured search(const char *begin = nullptr) {
    int32_t index = 0;
    int16_t endlen = 0;
    const captured planned = capture([&] {
      computerangetable();
      computebegin(begin, &STARTLEN, &index, &endlen);
    });
    EXPECT_EQ(planned.code, -1) << visible(planned.err);
    return capture([&] { anagrams(index, endlen); });
  }

  std::string phrase;
};

const std::vector<std::string> tat_words = {"A", "T", "AT", "TA", "TAT"};

struct ordercase {
  const char *name;
  std::function<void()> settings;
  const char *begin;
  std::string out;
};

TEST_F(Search, SetsComeOutOnceInSearchOrder) {
  const ordercase cases[] = {
      {"no options", [] {}, nullptr, "TAT \nAT T \nTA T \nA T T \n"},
      {"no duplicate words", [] { NO_DUPES = 1; }, nullptr, "TAT \nAT T \nTA T \n"},
      {"at most two words", [] { MAX_WORDS = 2; }, nullptr, "TAT \nAT T \nTA T \n"},
      {"begin word", [] {}, "TA", "TA T \nA T T \n"},
      {"at least two words", [] { MIN_WORDS = 2; }, nullptr, "AT T \nTA T \nA T T \n"},
  };
  for (const ordercase &c : cases) {
    SCOPED_TRACE(c.name);
    resetall();
    c.settings();
    prepare("tat", tat_words);
    const captured r = search(c.begin);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(visible(r.out), visible(c.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(OUT_SO_FAR, static_cast<uint32_t>(std::count(c.out.begin(), c.out.end(), '\n')));
    // Every word has been given back.
    EXPECT_EQ(WORDARRAYINDEX, 0);
    EXPECT_EQ(LETTERSLEFT, 3);
    EXPECT_EQ(HISTOGRAM[static_cast<unsigned char>('T')], 2);
    EXPECT_EQ(HISTOGRAM[static_cast<unsigned char>('A')], 1);
  }
}

TEST_F(Search, StatusLineForEachOutermostWordBeforeAnythingBelowIt) {
  STATUS = 1;
  ECHO_STDERR = 1; // puts the anagrams between the status lines
  prepare("TAT", tat_words);
  const captured r = search();
  EXPECT_EQ(visible(r.err), visible("Current word 'TAT'\nTAT \nCurrent word 'AT'\nAT T \n"
                                    "Current word 'TA'\nTA T \nCurrent word 'A'\nA T T \n"
                                    "Current word 'T'\n"));
}

TEST_F(Search, StatusShowsTheProgressOfTheOutermostWord) {
  STATUS = 3;
  prepare("TAT", tat_words);
  const captured r = search("TA");
  EXPECT_EQ(visible(r.err), visible("Current word 'TA'  3 of 5 (40% done)  0 output\n"
                                    "Current word 'A'  4 of 5 (60% done)  1 output\n"
                                    "Current word 'T'  5 of 5 (80% done)  2 output\n"));
}

TEST_F(Search, InterestingFlagsReachTheOutput) {
  FLAG_INTERESTING = 1;
  prepare("TAT", tat_words);
  // Only TA is interesting: bit 1 of the first byte of length 2.
  for (int16_t len = 1; len <= 3; len++) {
    INTERESTINGS[len] = static_cast<uint8_t *>(std::calloc(1, 1));
  }
  INTERESTINGS[2][0] = masks[1];
  const captured r = search();
  EXPECT_EQ(visible(r.out), visible("TAT \nAT T \nTA T *\nA T T \n"));
}

TEST_F(Search, MinimumWordLengthDropsShortRemainders) {
  // With words of two letters at least, TEA + M and the like cannot be
  // finished, and MEAT leaves nothing.
  MIN_WORD_LEN = 2;
  prepare("TEAM", {"ME", "AT", "TA", "TEA", "ATE", "MEAT", "TEAM", "MATE"});
  const captured r = search();
  EXPECT_EQ(visible(r.out), visible("MEAT \nTEAM \nMATE \nME AT \nME TA \n"));
}

TEST_F(Search, InterruptStopsSilentlyWithTheStateRestored) {
  STATUS = 1;
  prepare("TAT", tat_words);
  INTERRUPTED = SIGINT;
  const captured r = search();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(WORDARRAYINDEX, 0);
  EXPECT_EQ(LETTERSLEFT, 3);
  // The search can be run again: its depth is back at the start.
  INTERRUPTED = 0;
  const captured again = search();
  EXPECT_EQ(visible(again.out), visible("TAT \nAT T \nTA T \nA T T \n"));
  EXPECT_EQ(visible(again.err), visible("Current word 'TAT'\nCurrent word 'AT'\nCurrent word 'TA'\n"
                                        "Current word 'A'\nCurrent word 'T'\n"));
}

// The leading words that the estimate of a --shard piece reached.
int32_t estimated = 0;

TEST_F(Search, SignalDuringTheShardEstimateEndsItAtOnce) {
  STATUS = 1;
  SHARD_INDEX = 1;
  SHARD_COUNT = 2;
  prepare("TAT", tat_words);
  estimated = 0;
  ESTIMATEHOOK = [](int32_t lead) {
    estimated = lead + 1;
    if (lead == 1) {
      INTERRUPTED = SIGINT;
    }
  };
  const captured r = search();
  ESTIMATEHOOK = nullptr;
  // The estimate stopped at the leading word it was at, and the piece is
  // empty: no status line, no anagram.
  EXPECT_EQ(estimated, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(WORDARRAYINDEX, 0);
  // Without the signal the same piece has its leading words.
  INTERRUPTED = 0;
  const captured again = search();
  EXPECT_NE(again.err.find("Current word 'TAT'\n"), std::string::npos) << visible(again.err);
}

} // namespace
