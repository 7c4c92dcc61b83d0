/*
 * Checks fitting words into a phrase's letter counts, taking them out and putting them back. A
 * local fixture loads the phrase into the dictionary's globals and lends them its own arrays as
 * the word stack. The tests then compare text snapshots of that shared state before and after each
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "tests/support.h"

namespace {

// Sets up the phrase state as the driver does, with an empty stack.
struct phrase {
  std::string text;
  const char *slots[64];
  int16_t flags[64];
  explicit phrase(const char *p) : text(p) {
    resetdictionary();
    STRING = text.data();
    STRINGLEN = static_cast<int16_t>(text.size());
    WORDARRAY = nullptr;
    for (const char c : text) {
      HISTOGRAM[static_cast<unsigned char>(c)]++;
    }
    LETTERSLEFT = STRINGLEN;
  }
  // Releases again because a failed ASSERT_EQ returns from the test early; the globals must not
  // keep pointing at this object's arrays.
  ~phrase() {
    release();
    resetdictionary();
  }
  void bind() {
    WORDARRAY = slots;
    INTERESTINGARRAY = flags;
  }
  void release() {
    WORDARRAY = nullptr;
    INTERESTINGARRAY = nullptr;
  }
};

// Every count and LETTERSLEFT, to compare whole states.
std::string snapshot() {
  // Counts come out in byte order with zeros skipped, so LOOP reads "L1O2P1 left=4 index=0".
  std::string s;
  for (int c = 0; c < 256; c++) {
    if (HISTOGRAM[c] != 0) {
      s += static_cast<char>(c);
      s += std::to_string(HISTOGRAM[c]);
    }
  }
  return s + " left=" + std::to_string(LETTERSLEFT) + " index=" + std::to_string(WORDARRAYINDEX);
}

TEST(Phrase, FitsAndTakesOutWholeWords) {
  phrase p("LOOP");
  p.bind();
  EXPECT_EQ(testword("POLO", 0), 1);
  EXPECT_EQ(testremoveword("POOL", 7), 1);
  EXPECT_EQ(LETTERSLEFT, 0);
  EXPECT_EQ(WORDARRAYINDEX, 1);
  EXPECT_STREQ(WORDARRAY[0], "POOL");
  EXPECT_EQ(INTERESTINGARRAY[0], 7);
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(HISTOGRAM[c], 0) << c;
  }
  putbackword("POOL");
  EXPECT_EQ(snapshot(), "L1O2P1 left=4 index=0");
  p.release();
}

TEST(Phrase, AFailedFitChangesNothing) {
  phrase p("LOOP");
  p.bind();
  const std::string before = snapshot();
  // LOLL and POOP need more copies of a letter than LOOP has; "@", "[" and "`" are the ASCII
  // neighbours of the letter ranges.
  const char *const misfits[] = {"LOLL", "POOP", "LOOPS", "LO@", "O[", "`"};
  for (const char *w : misfits) {
    SCOPED_TRACE(w);
    EXPECT_EQ(testremoveword(w, 0), 0);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(testword(w, 0), 0);
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_EQ(testword("LOOP", 0), 1);
  EXPECT_EQ(snapshot(), before);
  p.release();
}

TEST(Phrase, NestedTakeOutsUndoInReverse) {
  phrase p("LISTENER");
  p.bind();
  const std::string before = snapshot();
  // LINE leaves E, R, S and T, exactly what REST needs.
  ASSERT_EQ(testremoveword("LINE", 0), 1);
  const std::string middle = snapshot();
  ASSERT_EQ(testremoveword("REST", 1), 1);
  EXPECT_EQ(snapshot(), " left=0 index=2");
  putbackword("REST");
  EXPECT_EQ(snapshot(), middle);
  putbackword("LINE");
  EXPECT_EQ(snapshot(), before);
  p.release();
}

} // namespace
