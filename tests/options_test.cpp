/*
 * Checks how command-line options are turned into the global settings, and what the usage text
 * says. The parsing tests pass one argument at a time through parseone(), which runs parse() under
 * capture() and hands back the exit code and both output streams. An accepted argument shows code
 * -1 and an empty error stream, a rejected one code 255 and the usage text. Because the settings
 * are globals shared by all cases, each parsing test resets them before it starts and again when
 * it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Runs parse() on a private copy of one argument.
captured parseone(const std::string &arg, std::vector<char> &storage) {
  // The caller owns the buffer because parse() upper-cases some words in place and leaves settings
  // pointing into it. It must outlive any read of those settings, and a second call with the same
  // buffer would overwrite the earlier argument.
  storage.assign(arg.begin(), arg.end());
  // The copied range leaves out the string's terminator, and parse() gets only a pointer, so the
  // end must be marked here.
  storage.push_back('\0');
  return capture([&] { parse(storage.data()); });
}

struct numbercase {
  const char *text;
  int16_t value;
};

TEST(OptionNumber, FollowsTheAtolRuleThenKeepsTheLow16Bits) {
  // Reading stops at the first character that cannot continue the number, so "--3" gives 0. The
  // result is then cut to 16 signed bits: 65616 is 65536 + 80 and gives 80, 32768 turns into
  // -32768, and -65535 + 65536 gives 1.
  const numbercase cases[] = {
      {"12", 12},      {"+2", 2},           {"2abc", 2},         {"abc", 0},
      {"", 0},         {" \t\n\v\f\r7", 7}, {"-3", -3},          {"--3", 0},
      {"65537", 1},    {"32768", -32768},   {"65616", 80},       {"4294967297", 1},
      {"-65535", 1},   {"99999999999", static_cast<int16_t>(static_cast<uint16_t>(99999999999ULL % 4294967296ULL))},
  };
  for (const numbercase &c : cases) {
    SCOPED_TRACE(visible(c.text));
    EXPECT_EQ(optionnumber(c.text), c.value);
  }
}

struct optioncase {
  const char *arg;
  int16_t *setting; // null: only check acceptance
  int16_t value;
};

TEST(Parse, AcceptsEachOptionAndSetsItsSetting) {
  // Range checks apply to the value after the cut to 16 bits, so -a65537 is accepted as 1. For -s,
  // no text at all means 1, but text without digits means 0. -j08 is decimal 8, not a bad octal
  // number.
  const optioncase cases[] = {
      {"-a3", &MAX_WORD_LEN, 3},     {"-A3", &MAX_WORD_LEN, 3},    {"-a12", &MAX_WORD_LEN, 12},
      {"-a65537", &MAX_WORD_LEN, 1}, {"-m+2", &MIN_WORD_LEN, 2},   {"-m2abc", &MIN_WORD_LEN, 2},
      {"-d", &NO_DUPES, 1},          {"-dx", &NO_DUPES, 1},        {"-eeee", &ECHO_STDERR, 1},
      {"-fw2", &FLAG_MIN_WORDS, 2},  {"-FW2", &FLAG_MIN_WORDS, 2}, {"-fx3", &FLAG_MAX_WORDS, 3},
      {"-fi", &FLAG_INTERESTING, 1}, {"-FIxyz", &FLAG_INTERESTING, 1}, {"-i2", &INTERESTING, 2},
      {"-l", &SHOW_CANDIDATE_WORDS, 1}, {"-lots", &SHOW_CANDIDATE_WORDS, 1},
      {"-pn4", &NUM_COLS, 4},        {"-pp80", &PAGE_WIDTH, 80},   {"-PP80", &PAGE_WIDTH, 80},
      {"-pp65616", &PAGE_WIDTH, 80}, {"-pw30", &COL_WIDTH, 30},    {"-pW30", &COL_WIDTH, 30},
      {"-Pw30", &COL_WIDTH, 30},     {"-s", &STATUS, 1},           {"-s0", &STATUS, 0},
      {"-sx", &STATUS, 0},           {"-s3", &STATUS, 3},          {"-w2", &MIN_WORDS, 2},
      {"-x5", &MAX_WORDS, 5},        {"-j", &THREADS, 0},          {"-j0", &THREADS, 0},
      {"-J4", &THREADS, 4},          {"-j256", &THREADS, 256},     {"-j1", &THREADS, 1},
      {"-j08", &THREADS, 8},
  };
  for (const optioncase &c : cases) {
    SCOPED_TRACE(c.arg);
    // Without this, -A3 would pass on the 3 left by -a3 even if it did nothing.
    resetsettings();
    STATUS = 2; // so that -s0 and -sx show a change
    std::vector<char> storage;
    const captured r = parseone(c.arg, storage);
    EXPECT_EQ(r.code, -1) << visible(r.err);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(*c.setting, c.value);
  }
  resetsettings();
}

TEST(Parse, RejectsWithTheUsageTextAnd255) {
  // Missing or non-numeric text counts as 0, which is below the minimum for -m, -fw and -i.
  // -a32768 fails because it wraps to -32768. -j must not wrap: 65537 cut to 16 bits would be an
  // acceptable 1.
  const char *const rejected[] = {
      "-",    "-c",   "-z",   "-1",    "--",   "-b",  "-f",   "-fy2", "-fw",  "-fw0", "-fx-1",
      "-p",   "-pq40", "-m0", "-mabc", "-a-3", "-a32768", "-w0", "-x0", "-pn0", "-pw0", "-pp0",
      "-s4",  "-s-1", "-i0",  "-i",    "-r",  "-u",   "-uro0m", "-uro om", "-u\xc3\xa9t\xc3\xa9",
      // -j takes plain decimal digits, 0 to 256, and nothing after them.
      "-j-1", "-j257", "-j65535", "-j65537", "-j99999", "-j4294967297", "-jx", "-j3x", "-j0x10",
      "-j+3", "-j 3", "-j3 ", "-j-0", "-J-", "-j1e2",
  };
  for (const char *arg : rejected) {
    SCOPED_TRACE(arg);
    resetsettings();
    std::vector<char> storage;
    const captured r = parseone(arg, storage);
    EXPECT_EQ(r.code, 255);
    EXPECT_EQ(r.err, usagetext());
    // The usage text belongs on the error stream alone.
    EXPECT_EQ(r.out, "");
  }
  resetsettings();
}

struct shardcase {
  const char *arg;
  int16_t index; // 0: rejected with the usage text
  int16_t count;
};

TEST(Parse, ShardTakesExactlyKSlashNWithKFromOneToN) {
  // Leading zeros are fine, and 32767 is the largest count an int16_t holds. Unlike the
  // single-letter options, the prefix must be in lower case.
  const shardcase cases[] = {
      {"--shard=1/1", 1, 1},     {"--shard=3/4", 3, 4},       {"--shard=4/4", 4, 4},
      {"--shard=007/64", 7, 64}, {"--shard=32767/32767", 32767, 32767},
      {"--shard=0/4", 0, 0},     {"--shard=5/4", 0, 0},       {"--shard=x", 0, 0},
      {"--shard=", 0, 0},        {"--shard", 0, 0},           {"--shard=1/0", 0, 0},
      {"--shard=1/", 0, 0},      {"--shard=/4", 0, 0},        {"--shard=1/4x", 0, 0},
      {"--shard=1/4/5", 0, 0},   {"--shard=-1/4", 0, 0},      {"--shard=+1/4", 0, 0},
      {"--shard= 1/4", 0, 0},    {"--shard=1/32768", 0, 0},   {"--shard=1/99999999999", 0, 0},
      {"--SHARD=1/4", 0, 0},
  };
  for (const shardcase &c : cases) {
    SCOPED_TRACE(c.arg);
    resetsettings();
    std::vector<char> storage;
    const captured r = parseone(c.arg, storage);
    if (c.index == 0) {
      EXPECT_EQ(r.code, 255);
      EXPECT_EQ(r.err, usagetext());
    } else {
      EXPECT_EQ(r.code, -1) << visible(r.err);
      EXPECT_EQ(r.err, "");
    }
    // Checked for rejected rows too: "5/4" must leave both settings at their reset value 0, not
    // store half of the pair.
    EXPECT_EQ(SHARD_INDEX, c.index);
    EXPECT_EQ(SHARD_COUNT, c.count);
  }
  resetsettings();
}

TEST(Parse, BeginWordGivenWordsAndFolderPointIntoTheArgument) {
  resetsettings();
  std::vector<char> b;
  parseone("-bEnter", b);
  ASSERT_NE(BEGIN, nullptr);
  EXPECT_STREQ(BEGIN, "ENTER");
  EXPECT_EQ(BEGIN, b.data() + 2); // upper-cased in place, not copied
  std::vector<char> r;
  parseone("-rSome/Dir", r);
  ASSERT_NE(WORDDIR, nullptr);
  EXPECT_STREQ(WORDDIR, "Some/Dir"); // a path keeps its case
  // Each -u adds a word, a repeated one too, in the order given.
  std::vector<char> u1;
  // Each word needs its own buffer, since USE_WORDS keeps pointers and not copies.
  std::vector<char> u2;
  std::vector<char> u3;
  parseone("-uRoom", u1);
  parseone("-Udirty", u2);
  parseone("-uroom", u3);
  // Stops the test here on a wrong count, before the entries are read as strings.
  ASSERT_EQ(USE_WORD_COUNT, 3);
  EXPECT_EQ(USE_WORDS[0], u1.data() + 2);
  EXPECT_EQ(USE_WORDS[1], u2.data() + 2);
  EXPECT_EQ(USE_WORDS[2], u3.data() + 2);
  EXPECT_STREQ(USE_WORDS[0], "ROOM");
  EXPECT_STREQ(USE_WORDS[1], "DIRTY");
  EXPECT_STREQ(USE_WORDS[2], "ROOM");
  resetsettings();
  EXPECT_EQ(USE_WORD_COUNT, 0);
}

TEST(Usage, IsTheTwentyThreeLinesWithThePercentSignLiteral) {
  const std::string text = usagetext();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind("Usage: WORDLOOM [-option ...] <PhraseWithoutSpaces>\n\n  OPTION  MEANING\n", 0), 0u);
  EXPECT_NE(text.find("  b<wrd>   Begin with word <wrd> (useful for restarting)\n"
                      "  u<wrd>   Use word <wrd> in every anagram (may be given more than once)\n"),
            std::string::npos);
  // If the text were used as a printf format, "% d" would be taken as a conversion and this line
  // would come out changed.
  EXPECT_NE(text.find("(0=off, 1=outermost word, 2=% done, 3=# out)\n"), std::string::npos);
  EXPECT_NE(text.find("  pp<nnn>  Page is <nnn> characters wide\n"
                      "  i<n>     Find anagrams which contain at least <n> interesting words\n"
                      "  fi       Flag anagrams which contain interesting words\n"
                      "  l        List the candidate words instead of anagrams\n"
                      "  r<dir>   Read the word files from directory <dir>\n"
                      "  j<n>     Search on <n> threads (-j alone: one per core)\n"
                      "  --shard=<k>/<n>  Search only piece <k> of <n> of the leading words\n"),
            std::string::npos);
  int lines = 0;
  for (const char c : text) {
    lines += c == '\n' ? 1 : 0;
  }
  // Newlines are counted, so the blank line after the heading is included and the last line must
  // end with one.
  EXPECT_EQ(lines, 23);
}

} // namespace
