/*
 * Checks the text that writesummary() puts on stderr and the column layout, which is worked out in
 * one step before loading and one after. The helper summary() resets the state, applies a case's
 * setup, takes the snapshot asgiven(), derives bounds and layout, and captures the output, of
 * which the tests compare slices. The settings are process-wide and stay as derived after
 * summary() returns, so the tests can check them too before they reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Writes the summary for `phrase` with the settings that `setup` makes,
// derived as the run derives them.
captured summary(const char *phrase, const std::function<void()> &setup, std::string &storage) {
  resetall();
  // STRING points into the caller's `storage` and not into a local, since the settings stay in use
  // after this function returns.
  storage = phrase;
  STRING = storage.data();
  STRINGLEN = static_cast<int16_t>(storage.size());
  setup();
  // The snapshot must come before the two calls below. With no options MIN_WORDS is -1 here and at
  // least 1 after derivewordbounds(), yet the summary has to say just "all anagrams".
  const givensettings given = asgiven();
  derivewordbounds();
  layoutbeforeloading();
  return capture([&] { writesummary(given); });
}

// The lines between the phrase line and the closing empty line.
std::string middle(const std::string &err) {
  const size_t start = err.find('\n', 1) + 1; // after "\n     Phrase: ...\n"
  // The length stops one byte short of the end, which drops the closing empty line but keeps the
  // newline of the last wanted line.
  return err.substr(start, err.size() - start - 1);
}

struct summarycase {
  const char *name;
  std::function<void()> setup;
  std::string lines;
};

TEST(Summary, WritesEachLineAsTheSettingsStand) {
  const std::string plain = " Dupe words: allowed\n     Status: OFF\n";
  // The -w and -x bounds join the Output line, the -f options get a Flag line of their own, and
  // equal bounds merge into "exactly". A candidate listing leaves the bounds out.
  const summarycase cases[] = {
      {"no options", [] {}, "     Output: all anagrams\n" + plain},
      {"-w2", [] { MIN_WORDS = 2; }, "     Output: all anagrams with at least 2 words\n" + plain},
      {"-x3", [] { MAX_WORDS = 3; }, "     Output: all anagrams with at most 3 words\n" + plain},
      {"-w2 -x3", [] { MIN_WORDS = 2; MAX_WORDS = 3; },
       "     Output: all anagrams with at least 2 words and at most 3 words\n" + plain},
      {"-w2 -x2", [] { MIN_WORDS = 2; MAX_WORDS = 2; }, "     Output: all anagrams with exactly 2 words\n" + plain},
      {"-w1 -x1", [] { MIN_WORDS = 1; MAX_WORDS = 1; }, "     Output: all anagrams with exactly 1 words\n" + plain},
      {"-i1", [] { INTERESTING = 1; }, "     Output: anagrams with >= 1 \"interesting\" word\n" + plain},
      {"-i2 -w2", [] { INTERESTING = 2; MIN_WORDS = 2; },
       "     Output: anagrams with >= 2 \"interesting\" words, with at least 2 words\n" + plain},
      {"-l -w2", [] { SHOW_CANDIDATE_WORDS = 1; MIN_WORDS = 2; }, "     Output: candidate words only\n" + plain},
      {"-fw2", [] { FLAG_MIN_WORDS = 2; }, "     Output: all anagrams\n       Flag: anagrams with >= 2 words\n" + plain},
      {"-fx3", [] { FLAG_MAX_WORDS = 3; }, "     Output: all anagrams\n       Flag: anagrams with <= 3 words\n" + plain},
      {"-fw2 -fx3", [] { FLAG_MIN_WORDS = 2; FLAG_MAX_WORDS = 3; },
       "     Output: all anagrams\n       Flag: anagrams with >= 2 words and <= 3 words\n" + plain},
      {"-fw2 -fx2", [] { FLAG_MIN_WORDS = 2; FLAG_MAX_WORDS = 2; },
       "     Output: all anagrams\n       Flag: anagrams with exactly 2 words\n" + plain},
      {"-fi", [] { FLAG_INTERESTING = 1; }, "     Output: all anagrams\n       Flag: interesting anagrams\n" + plain},
      {"-fi -fx3", [] { FLAG_INTERESTING = 1; FLAG_MAX_WORDS = 3; },
       "     Output: all anagrams\n       Flag: interesting anagrams; anagrams with <= 3 words\n" + plain},
      {"-e -d -s2", [] { ECHO_STDERR = 1; NO_DUPES = 1; STATUS = 2; },
       "     Output: all anagrams\n       Echo: to stderr also\n Dupe words: NOT allowed\n     Status: 2\n"},
  };
  for (const summarycase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    const captured r = summary("LISTEN", c.setup, storage);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.err.substr(0, 21), "\n     Phrase: LISTEN\n");
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(visible(middle(r.err)), visible(c.lines));
    EXPECT_GE(MIN_WORDS, 1); // plain bounds from here on
    EXPECT_NE(MAX_WORDS, -1);
  }
  resetall();
}

// The summary can print other numbers than the layout ends up with, so a row holds both. In the
// given values 0 means the option is absent.
struct layoutcase {
  const char *name;
  const char *phrase;
  bool candidates;
  int16_t page, width, cols; // as given on the command line
  std::string lines;         // column-width and columns lines
  int16_t colwidth, numcols; // after loading, with MAX_WORD_LEN 4
};

TEST(Summary, DerivesTheColumnLayout) {
  const std::string dep = "depends on longest candidate word read.\n";
  // The numbers follow whole-number division. For -pp80 the count is 80 / 12 = 6. For -pp10 -pn4
  // the width is 10 / 4 = 2 and the final count 10 / 2 = 5, though the summary prints the 4 asked
  // for. For -pp10 -pn20 the width is 10 / 20 = 0, shown as unlimited, and the count stays 20; in
  // a candidate listing the width becomes 5 instead, and the count 10 / 5 = 2.
  const layoutcase cases[] = {
      // Anagrams (W = 12 for LISTEN).
      {"none", "LISTEN", false, 0, 0, 0, "", 0, 0},
      {"-pw20", "LISTEN", false, 0, 20, 0, "Col. width : 20\n", 20, 0},
      {"-pn3", "LISTEN", false, 0, 0, 3, "Num columns: 3\n", 12, 3},
      {"-pw9 -pn3", "LISTEN", false, 0, 9, 3, "Col. width : 9\nNum columns: 3\n", 9, 3},
      {"-pp80", "LISTEN", false, 80, 0, 0, " Page width: 80\nCol. width : 12\nNum columns: 6\n", 12, 6},
      {"-pp80 -pw20", "LISTEN", false, 80, 20, 0, " Page width: 80\nCol. width : 20\nNum columns: 4\n", 20, 4},
      {"-pp10 -pn4", "LISTEN", false, 10, 0, 4, " Page width: 10\nCol. width : 2\nNum columns: 4\n", 2, 5},
      {"-pp10 -pn20", "LISTEN", false, 10, 0, 20, " Page width: 10\nCol. width : unlimited\nNum columns: 20\n", 0, 20},
      {"-pp80 -pw20 -pn2", "LISTEN", false, 80, 20, 2, " Page width: 80\nCol. width : 20\nNum columns: 2\n", 20, 4},
      {"-pp5, ten letters", "ABCDEFGHIJ", false, 5, 0, 0, " Page width: 5\nCol. width : 18\nNum columns: 0\n", 18, 0},
      // Candidate listing (M + 1 = 5).
      {"-l", "LISTEN", true, 0, 0, 0, "", 5, 0},
      {"-l -pw7", "LISTEN", true, 0, 7, 0, "Col. width : 7\n", 7, 0},
      {"-l -pn3", "LISTEN", true, 0, 0, 3, "Num columns: 3\n", 5, 3},
      {"-l -pp80", "LISTEN", true, 80, 0, 0, " Page width: 80\nCol. width : " + dep + "Num columns: " + dep, 5, 16},
      {"-l -pp80 -pw20", "LISTEN", true, 80, 20, 0, " Page width: 80\nCol. width : 20\nNum columns: 4\n", 20, 4},
      {"-l -pp10 -pn4", "LISTEN", true, 10, 0, 4, " Page width: 10\nCol. width : 2\nNum columns: 4\n", 2, 5},
      {"-l -pp10 -pn20", "LISTEN", true, 10, 0, 20, " Page width: 10\nCol. width : " + dep + "Num columns: 20\n", 5, 2},
  };
  for (const layoutcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string storage;
    const captured r = summary(c.phrase, [&] {
      SHOW_CANDIDATE_WORDS = c.candidates ? 1 : 0;
      PAGE_WIDTH = c.page;
      COL_WIDTH = c.width;
      NUM_COLS = c.cols;
    }, storage);
    const std::string status = "     Status: OFF\n";
    const size_t at = r.err.find(status) + status.size();
    EXPECT_EQ(visible(r.err.substr(at)), visible(c.lines + "\n"));
    // Nothing is loaded here, so the longest length is set by hand, after summary() because that
    // starts with a reset. A candidate column is then 4 + 1 = 5 wide.
    MAX_WORD_LEN = 4;
    layoutafterloading();
    EXPECT_EQ(COL_WIDTH, c.colwidth);
    EXPECT_EQ(NUM_COLS, c.numcols);
  }
  resetall();
}

TEST(Summary, OnlyPrints) {
  // Left out or moved, the summary must not change what the search does.
  resetall();
  std::string phrase = "LISTEN";
  STRING = phrase.data();
  STRINGLEN = 6;
  // With a page width there is a layout to derive: 12 and 6 for this phrase. Finding 0 in both
  // fields below shows that writesummary() did not store what it worked out.
  PAGE_WIDTH = 80;
  const captured r = capture([] { writesummary(asgiven()); });
  EXPECT_EQ(r.code, -1);
  EXPECT_EQ(MIN_WORDS, -1);
  EXPECT_EQ(MAX_WORDS, -1);
  EXPECT_EQ(COL_WIDTH, 0);
  EXPECT_EQ(NUM_COLS, 0);
  resetall();
}

TEST(Summary, PhraseColumnWidthIsCappedFor16Bits) {
  resetall();
  // The width is half the length rounded down, plus the length, plus 3: 6 gives 3 + 6 + 3 = 12.
  // 21843 gives exactly 32767, the largest int16_t, and 21844 would give 32769, so from there on
  // the width is held at 32767.
  const int16_t lengths[] = {6, 21843, 21844, 32767};
  const int16_t widths[] = {12, 32767, 32767, 32767};
  for (int k = 0; k < 4; k++) {
    STRINGLEN = lengths[k];
    EXPECT_EQ(phrasecolumnwidth(), widths[k]) << lengths[k];
  }
  STRINGLEN = 21842; // 10921 + 21842 + 3 = 32766, the last width below the cap
  EXPECT_EQ(phrasecolumnwidth(), 32766);
  resetall();
}

} // namespace
