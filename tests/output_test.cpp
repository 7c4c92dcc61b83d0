#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

class Output : public ::testing::Test {
protected:
  void SetUp() override {
    resetall();
    // The bounds as the settings summary leaves them.
    MIN_WORDS = 1;
    MAX_WORDS = 32767;
    WORDARRAY = static_cast<const char **>(std::malloc(16 * sizeof(const char *)));
    INTERESTINGARRAY = static_cast<int16_t *>(std::malloc(16 * sizeof(int16_t)));
  }
  void TearDown() override { resetall(); }

  // Puts one anagram on the word stack; "*" before a word marks it
  // interesting.  The words live in `held` until the next call.
  void stack(const std::vector<std::string> &words) {
    held = words;
    WORDARRAYINDEX = 0;
    for (std::string &w : held) {
      const bool marked = w[0] == '*';
      if (marked) {
        w.erase(0, 1);
      }
      INTERESTINGARRAY[WORDARRAYINDEX] = marked ? 1 : 0;
      WORDARRAY[WORDARRAYINDEX] = w.c_str();
      WORDARRAYINDEX++;
    }
  }

  // printlist() for each anagram in turn, all in one capture.
  captured printall(const std::vector<std::vector<std::string>> &anagrams) {
    return capture([&] {
      for (const std::vector<std::string> &a : anagrams) {
        stack(a);
        printlist();
      }
    });
  }

  std::vector<std::string> held;
};

struct printcase {
  const char *name;
  std::function<void()> settings;
  std::vector<std::vector<std::string>> anagrams;
  std::string out;
  uint32_t counted;
};

TEST_F(Output, FiltersAndMarks) {
  const printcase cases[] = {
      {"plain lines keep the blank behind the last word", [] {},
       {{"SILENT"}, {"LET", "SIN"}}, "SILENT \nLET SIN \n", 2},
      {"too few or too many words", [] { MIN_WORDS = 2; MAX_WORDS = 2; },
       {{"SILENT"}, {"LET", "SIN"}, {"L", "ET", "SIN"}}, "LET SIN \n", 1},
      {"too few interesting words", [] { INTERESTING = 2; },
       {{"*LET", "SIN"}, {"*LET", "*SIN"}}, "LET SIN \n", 1},
      {"interesting words flagged", [] { INTERESTING = 2; FLAG_INTERESTING = 1; },
       {{"*LET", "SIN"}, {"*LET", "*SIN"}}, "LET SIN **\n", 1},
      {"flag without minimum", [] { FLAG_INTERESTING = 1; },
       {{"LET", "SIN"}, {"*LET", "SIN"}}, "LET SIN \nLET SIN *\n", 2},
      {"at least two words flagged", [] { FLAG_MIN_WORDS = 2; },
       {{"L", "ET", "SIN"}, {"SILENT"}}, "L ET SIN +++\nSILENT \n", 2},
      {"two to three words flagged", [] { FLAG_MIN_WORDS = 2; FLAG_MAX_WORDS = 3; },
       {{"L", "E", "T", "SIN"}, {"LET", "SIN"}, {"SILENT"}}, "L E T SIN \nLET SIN ++\nSILENT \n", 3},
      {"at most one word flagged", [] { FLAG_MAX_WORDS = 1; },
       {{"LET", "SIN"}, {"SILENT"}}, "LET SIN \nSILENT +\n", 2},
      {"asterisks before plus signs", [] { FLAG_INTERESTING = 1; FLAG_MIN_WORDS = 2; },
       {{"LET", "*SIN"}}, "LET SIN *++\n", 1},
  };
  for (const printcase &c : cases) {
    SCOPED_TRACE(c.name);
    resetoutput();
    resetsettings();
    MIN_WORDS = 1;
    MAX_WORDS = 32767;
    c.settings();
    const captured r = printall(c.anagrams);
    EXPECT_EQ(visible(r.out), visible(c.out));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(OUT_SO_FAR, c.counted);
  }
}

struct layoutcase {
  const char *name;
  int16_t width;
  int16_t columns;
  std::vector<std::vector<std::string>> anagrams;
  std::string out;
};

TEST_F(Output, ColumnLayout) {
  const layoutcase cases[] = {
      {"three columns", 12, 3, {{"SILENT"}, {"LET", "SIN"}, {"ENLIST"}},
       "SILENT      LET SIN     ENLIST \n"},
      // An entry that fills its column exactly gets a whole column of fill
      // but counts as one column, so this line is four columns wide.
      {"exact multiple", 8, 3, {{"LET", "SIN"}, {"SILENT"}, {"ENLIST"}},
       "LET SIN         SILENT  ENLIST \n"},
      {"long entry spans columns and ends the line", 5, 3, {{"A"}, {"LET", "SIN"}, {"E"}},
       "A    LET SIN   \nE    "},
      {"long entry in the first column", 5, 3, {{"ENLIST"}, {"A"}},
       "ENLIST    A \n"},
      {"no column count", 12, 0, {{"SILENT"}, {"LET", "SIN"}}, "SILENT \nLET SIN \n"},
      {"one column", 12, 1, {{"SILENT"}, {"LET", "SIN"}}, "SILENT \nLET SIN \n"},
      {"no column width", 0, 3, {{"SILENT"}, {"LET", "SIN"}}, "SILENT \nLET SIN \n"},
      {"a line left open at the end", 12, 3, {{"SILENT"}, {"LET", "SIN"}, {"ENLIST"}, {"TINSEL"}},
       "SILENT      LET SIN     ENLIST \nTINSEL      "},
  };
  for (const layoutcase &c : cases) {
    SCOPED_TRACE(c.name);
    resetoutput();
    COL_WIDTH = c.width;
    NUM_COLS = c.columns;
    const captured r = printall(c.anagrams);
    EXPECT_EQ(visible(r.out), visible(c.out));
  }
}

TEST_F(Output, RejectedAnagramLeavesTheLineAsItWas) {
  COL_WIDTH = 12;
  NUM_COLS = 3;
  MAX_WORDS = 2;
  const captured r = printall({{"SILENT"}, {"L", "E", "T", "SIN"}, {"LET", "SIN"}, {"ENLIST"}});
  EXPECT_EQ(visible(r.out), visible("SILENT      LET SIN     ENLIST \n"));
  EXPECT_EQ(OUT_SO_FAR, 3u);
}

TEST_F(Output, EchoRepeatsTheLayoutOnStderr) {
  ECHO_STDERR = 1;
  COL_WIDTH = 8;
  NUM_COLS = 3;
  FLAG_MIN_WORDS = 2;
  const captured r = printall({{"LET", "SIN"}, {"SILENT"}, {"ENLIST"}, {"L", "ET", "SIN"}, {"TINSEL"}});
  EXPECT_EQ(visible(r.out), visible("LET SIN ++      SILENT \nENLIST  L ET SIN +++    \nTINSEL  "));
  EXPECT_EQ(visible(r.err), visible(r.out));
}

TEST_F(Output, EchoSwitchedOnMidLineStartsAtStdoutsColumn) {
  COL_WIDTH = 12;
  NUM_COLS = 3;
  const captured r = capture([&] {
    stack({"SILENT"});
    printlist();
    ECHO_STDERR = 1;
    stack({"LET", "SIN"});
    printlist();
    stack({"ENLIST"});
    printlist();
    ECHO_STDERR = 0;
    stack({"TINSEL"});
    printlist();
  });
  EXPECT_EQ(visible(r.out), visible("SILENT      LET SIN     ENLIST \nTINSEL      "));
  EXPECT_EQ(visible(r.err), visible("LET SIN     ENLIST \n"));
}

// The candidate listing takes its words straight from the store.
class Listing : public Output {
protected:
  void setstore(const std::vector<std::string> &words) { fillstore(words); }
};

struct listcase {
  const char *name;
  std::vector<std::string> words;
  int16_t width;
  int16_t columns;
  std::string out;
};

TEST_F(Listing, LongestFirstInColumns) {
  const listcase cases[] = {
      {"lengths 4 and 3 in three columns", {"QRS", "ABCD", "TUV", "EFGH", "IJKL", "MNOP", "WXY"}, 5, 3,
       "ABCD EFGH IJKL\nMNOP QRS  TUV\nWXY  "},
      {"no column count: one bare word a line", {"AB", "CDE", "F"}, 4, 0, "CDE\nAB\nF\n"},
      {"every length, longest first", {"A", "BCDEFG", "HIJ", "KL", "MNOPQ", "RSTU"}, 7, 6,
       "BCDEFG MNOPQ  RSTU   HIJ    KL     A\n"},
      {"word as wide as its column", {"ABCD", "EFG"}, 4, 3, "ABCD    EFG "},
      {"no candidates", {}, 5, 3, ""},
  };
  for (const listcase &c : cases) {
    SCOPED_TRACE(c.name);
    resetall();
    setstore(c.words);
    COL_WIDTH = c.width;
    NUM_COLS = c.columns;
    ECHO_STDERR = 1;
    const captured r = capture([] { showcandidatewords(); });
    EXPECT_EQ(visible(r.out), visible(c.out));
    EXPECT_EQ(visible(r.err), visible(c.out));
    EXPECT_EQ(OUT_SO_FAR, 0u);
  }
}

TEST_F(Listing, KeepsItsOwnLineState) {
  setstore({"ABCD", "EFGH"});
  COL_WIDTH = 12;
  NUM_COLS = 3;
  // An anagram entry left open on its line does not move the listing.
  const captured r = capture([&] {
    stack({"LET", "SIN"});
    printlist();
    COL_WIDTH = 5;
    showcandidatewords();
  });
  EXPECT_EQ(visible(r.out), visible("LET SIN     ABCD EFGH "));
}

// ---- Entries and lines past 32,767, end to end ---------------------------------

// Repeats `s` `n` times.
std::string repeated(const std::string &s, size_t n) {
  std::string r;
  r.reserve(s.size() * n);
  for (size_t k = 0; k < n; k++) {
    r += s;
  }
  return r;
}

struct longcase {
  const char *name;
  std::vector<std::string> args;
  std::string out;
};

// With the dictionary {A} a phrase of n A's has one anagram, n words of
// one letter: an entry of 2n characters, here just under and just over
// 32,767.  Every line must end where the layout rule says.
TEST_F(Output, EntriesLongerThan32767CharactersEndTheirLines) {
  tempdir dir;
  writedictionary(dir.path, {"A"});
  const std::string under(16383, 'a'); // 32,766 characters
  const std::string over(16384, 'a');  // 32,768 characters
  const std::string underentry = repeated("A ", 16383);
  const std::string overentry = repeated("A ", 16384);
  const longcase cases[] = {
      {"no columns, under", {under}, underentry + "\n"},
      {"no columns, over", {over}, overentry + "\n"},
      {"a column width alone, under", {"-pw10", under}, underentry + "\n"},
      {"a column width alone, over", {"-pw10", over}, overentry + "\n"},
      // Filled up to the next column edge; thousands of columns end the line.
      {"four columns, under", {"-pw10", "-pn4", under}, underentry + "    \n"},
      {"four columns, over", {"-pw10", "-pn4", over}, overentry + "  \n"},
      // The column width taken from the phrase, one column a line.
      {"a page width alone, over", {"-pp32767", over}, overentry + "\n"},
  };
  for (const longcase &c : cases) {
    SCOPED_TRACE(c.name);
    const runresult r = runwordloom(c.args, dir.path);
    EXPECT_EQ(0, r.status) << visible(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0));
    EXPECT_EQ(c.out.size(), r.out.size());
    EXPECT_TRUE(c.out == r.out) << "ends " << visible(r.out.substr(r.out.size() > 40 ? r.out.size() - 40 : 0));
  }
}

// The listing's entries are short, but its column count passes 32,767 on
// a line of 32,767 columns of width 1, where each six-letter word takes
// six: 5,461 words bring it to 32,766 and leave the line open, the next
// takes it to 32,772 and ends the line, and the one after starts a new one.
TEST_F(Listing, LinePast32767ColumnsEndsAndTheNextStartsAfresh) {
  const std::string word = "AAAAAA";
  struct widecase {
    const char *name;
    size_t words;
    std::string out;
  };
  const widecase cases[] = {
      {"5,461 words: the line stays open", 5461, repeated(word + " ", 5461)},
      {"5,463 words: the line ends at the 5,462nd", 5463, repeated(word + " ", 5461) + word + "\n" + word + " "},
  };
  for (const widecase &c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    writedictionary(dir.path, std::vector<std::string>(c.words, word));
    const runresult r = runwordloom({"-l", "-pw1", "-pn32767", "aaaaaa"}, dir.path);
    EXPECT_EQ(0, r.status) << visible(r.err);
    EXPECT_EQ(c.out.size(), r.out.size());
    EXPECT_TRUE(c.out == r.out) << "ends " << visible(r.out.substr(r.out.size() > 40 ? r.out.size() - 40 : 0));
  }
}

} // namespace
