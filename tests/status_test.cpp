#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// 57 candidates within the limits 4 to 6: 10 of length 6, 20 of length 5
// and 27 of length 4.  The 5 of length 3 lie outside and never count.
class Status : public ::testing::Test {
protected:
  void SetUp() override {
    resetall();
    MIN_WORD_LEN = 4;
    MAX_WORD_LEN = 6;
    COUNTS[3] = 5;
    COUNTS[4] = 27;
    COUNTS[5] = 20;
    COUNTS[6] = 10;
    WORDARRAY = static_cast<const char **>(std::malloc(4 * sizeof(const char *)));
  }
  void TearDown() override { resetall(); }
};

struct statuscase {
  int16_t level;
  int16_t len;
  int32_t index;
  std::string err;
};

TEST_F(Status, StatusLineByLevel) {
  OUT_SO_FAR = 2;
  const statuscase cases[] = {
      {0, 6, 3, ""},
      {1, 6, 3, "Current word 'SILENT'\n"},
      {2, 6, 3, "Current word 'SILENT'  4 of 57 (5% done)\n"},
      {3, 6, 3, "Current word 'SILENT'  4 of 57 (5% done)  2 output\n"},
      // The first word of the longest length, and the last of the shortest.
      {2, 6, 0, "Current word 'SILENT'  1 of 57 (0% done)\n"},
      {2, 4, 26, "Current word 'SILENT'  57 of 57 (98% done)\n"},
      // A start inside a shorter length counts every longer word as done.
      {2, 5, 2, "Current word 'SILENT'  13 of 57 (21% done)\n"},
  };
  for (const statuscase &c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " length " + std::to_string(c.len) +
                 " index " + std::to_string(c.index));
    STATUS = c.level;
    OUTERMOST_LEN = c.len;
    OUTERMOST_INDEX = c.index;
    const captured r = capture([] { status("SILENT"); });
    EXPECT_EQ(visible(r.err), visible(c.err));
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Status, FullStatusShowsThePlacedWordsWhateverTheLevel) {
  OUT_SO_FAR = 4000000000u; // printed unsigned, past the signed 32-bit range
  OUTERMOST_LEN = 6;
  OUTERMOST_INDEX = 3;
  const captured outer = capture([] { allstatus(WORDARRAY, WORDARRAYINDEX, "SIN"); });
  EXPECT_EQ(visible(outer.err), visible("Testing 'SIN'  4 of 57 (5% done)  4000000000 output\n"));
  WORDARRAY[0] = "LET";
  WORDARRAYINDEX = 1;
  const captured inner = capture([] {
    currentword(WORDARRAY, WORDARRAYINDEX, "SIN");
    std::fputs("|", stderr);
    allstatus(WORDARRAY, WORDARRAYINDEX, "SIN");
  });
  EXPECT_EQ(visible(inner.err),
            visible("Testing 'LET SIN'|Testing 'LET SIN'  4 of 57 (5% done)  4000000000 output\n"));
}

TEST_F(Status, HelpBlock) {
  const captured r = capture([] { showactivekeys(); });
  EXPECT_EQ(visible(r.err), visible(help_text));
}

} // namespace
