#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support.h"
#include "version.h"

namespace {

class Driver : public ::testing::Test {
protected:
  void SetUp() override { writedictionary(dir.path, {"A", "I", "AT", "TA", "IT", "SIT", "TAT", "LISTEN", "SILENT"}); }
  runresult run(const std::vector<std::string> &args) { return runwordloom(args, dir.path); }
  tempdir dir;
};

// The banner is one line naming the program and the version built.
void expectbanner(const runresult &r) {
  const std::string banner = splitbanner(r.err).first;
  EXPECT_EQ(banner.rfind(std::string("WORDLOOM ") + wordloom_version + " ", 0), 0u) << visible(banner);
  EXPECT_EQ(banner.back(), '\n');
}

struct faultcase {
  std::vector<std::string> args;
  bool usage; // else the length-test message
};

TEST_F(Driver, CommandLineFaultsEndWithUsageOrTheLengthMessage) {
  const std::string sorry = "Sorry, the minimum word length is too restrictive to find any anagrams.\n";
  const faultcase cases[] = {
      {{}, true},
      {{"-d", "-s"}, true},
      {{"listen", "silent"}, true},
      {{"listen", "-d"}, true},
      {{"lis7en"}, true},
      {{"lis-ten"}, true},
      {{"it's"}, true},
      {{"caf\xc3\xa9"}, true},
      {{"two words"}, true},
      {{"-m7", "listen"}, true},
      {{"-x"}, true},
      {{"-m7", "-a7", "abcdefghij"}, false},
      {{"-m6", "abcde"}, false},
      {{"-m3", "at"}, false},
      {{"-m5", "dormitory"}, false}, // too long for one word, too short for two
      {{""}, false},
      {{"-m4", "-w5", "-x2", "abcdefg"}, false}, // the length test comes first
      {{"-w3", "-x2", "listen"}, true},
      {{"-fw3", "-fx2", "listen"}, true},
      {{"-pw40", "-pp30", "listen"}, true},
      {{std::string(32768, 'a')}, true},
      {{"--shard=0/4", "listen"}, true},
      {{"--shard=5/4", "listen"}, true},
      {{"--shard=x", "listen"}, true},
      {{"--shard=", "listen"}, true},
      {{"-l", "--shard=1/2", "listen"}, true},
  };
  for (const faultcase &c : cases) {
    std::string name;
    for (const std::string &a : c.args) {
      name += '[';
      name += a.substr(0, 20);
      name += ']';
    }
    SCOPED_TRACE(visible(name));
    const runresult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    expectbanner(r);
    EXPECT_EQ(visible(splitbanner(r.err).second), visible(c.usage ? usagetext() : sorry));
  }
}

struct answercase {
  std::vector<std::string> args;
  std::string out; // what standard output holds; empty: the usage text on stderr and 255
};

// The help: the usage text, and the guide below it (its content is tested
// with the other options for everyday use).
std::string helpbegun() { return usagetext() + "\n  or:   WORDLOOM [-option ...] --phrase TEXT\n"; }

// --help and --version as the first argument are the whole output, on
// standard output, with no banner; anywhere else, and every other long
// option, they are faults of the command line as before.
TEST_F(Driver, HelpAndVersionAnswerOnStandardOutputAsTheFirstArgument) {
  const std::string version = std::string("WORDLOOM ") + wordloom_version + "\n";
  const answercase cases[] = {
      {{"--help"}, helpbegun()},
      {{"--version"}, version},
      {{"--help", "listen"}, helpbegun()},
      {{"--version", "-z", "a", "b"}, version},
      {{"--"}, ""},
      {{"--bogus"}, ""},
      {{"--helpme"}, ""},
      {{"--Version"}, ""},
      {{"-s1", "--help"}, ""},
      {{"listen", "--version"}, ""},
      {{"-", "--help"}, ""},
  };
  for (const answercase &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const runresult r = run(c.args);
    if (c.out.empty()) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.out, "");
      expectbanner(r);
      EXPECT_EQ(visible(splitbanner(r.err).second), visible(usagetext()));
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(visible(r.out.substr(0, c.out.size())), visible(c.out));
      EXPECT_EQ(r.out.size() == c.out.size(), c.out == version) << visible(r.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(Driver, AcceptedCommandLinesReachTheSummaryAndLoading) {
  const std::vector<std::vector<std::string>> accepted = {
      {"-m5", "abcde"},   {"-m3", "abcde"},    {"-m4", "abcde"},  {"-m4", "abcdefgh"},
      {"-x2", "listen"},  {"-w3", "listen"},
      {"-fw3", "listen"}, {"-pw40", "listen"}, {"-pp40", "listen"}, {"--shard=2/2", "listen"},
  };
  for (const std::vector<std::string> &args : accepted) {
    SCOPED_TRACE(args[0]);
    const runresult r = run(args);
    EXPECT_NE(r.err.find("\n\n     Phrase: "), std::string::npos) << visible(r.err);
    EXPECT_NE(r.err.find("Reading candidate words: "), std::string::npos);
  }
}

TEST_F(Driver, APhraseShorterThanTwiceTheMinimumIsStillOneWord) {
  // Four letters with a minimum of three: no two words fit, but the
  // phrase itself is a word of an allowed length.
  const runresult r = runwordloom({"-r" + std::string(WORDLOOM_SOURCE_DIR) + "/data/english", "-m3", "gilt"}, dir.path);
  EXPECT_EQ(r.status, 0) << visible(r.err);
  EXPECT_EQ(r.out, "GILT \n");
  EXPECT_EQ(r.err.find("Sorry"), std::string::npos) << visible(r.err);
}

TEST_F(Driver, SummaryShowsThePhraseUpperCasedAndTheLoadingLeadIn) {
  const runresult quiet = run({"listen"});
  EXPECT_NE(quiet.err.find("\n     Phrase: LISTEN\n     Output: all anagrams\n Dupe words: allowed\n"
                           "     Status: OFF\n\nReading candidate words:           \b\b\b\b\b\b\b\b\b\b"),
            std::string::npos)
      << visible(quiet.err);
  const runresult loud = run({"-s1", "listen"});
  EXPECT_NE(loud.err.find("     Status: 1\n\nReading candidate words...\nFile '1.cmp': "), std::string::npos)
      << visible(loud.err);
  const runresult piece = run({"--shard=3/7", "listen"});
  EXPECT_NE(piece.err.find("     Status: OFF\n      Shard: 3 of 7\n\nReading candidate words: "), std::string::npos)
      << visible(piece.err);
}

TEST_F(Driver, WordFolderOptionNamesTheFilesItOpens) {
  tempdir other;
  for (const std::string &dirarg : {other.path, other.path + "/"}) {
    const runresult r = run({"-r" + dirarg, "listen"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("\ncountwordfile(): fopen() failed for word file '" + other.path + "/1.cmp'.\n"),
              std::string::npos)
        << visible(r.err);
  }
  const runresult here = runwordloom({"-r" + dir.path, "-s", "listen"}, other.path);
  EXPECT_NE(here.err.find("File '" + dir.path + "/6.cmp': 2 words (14 bytes); reading...2 words read.\n"),
            std::string::npos)
      << visible(here.err);
}

TEST_F(Driver, LongestPhraseIsTaken) {
  // 32,767 letters fit the 16-bit length: the run gets past every check
  // and goes on to open the word files (here: a folder without any).
  tempdir empty;
  const runresult r = run({"-m6", "-r" + empty.path, std::string(32767, 'a')});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("\ncountwordfile(): fopen() failed for word file '" + empty.path + "/6.cmp'.\n"),
            std::string::npos);
}

// The longest words there are: a word file of 26 letters is read, and its
// word makes an anagram, once -a reaches it.  The whole output is known:
// the alphabet alone, and the alphabet without A, then A.
TEST_F(Driver, TwentySixLetterWordsComeFromTheirOwnFile) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  tempdir longest;
  writedictionary(longest.path, {"A", "I", "AT", alphabet, alphabet.substr(1)});
  ASSERT_TRUE(std::filesystem::exists(longest.file("26.cmp")));
  const struct {
    const char *maxlen;
    std::string out;
  } cases[] = {
      {"-a26", alphabet + " \n" + alphabet.substr(1) + " A \n"},
      {"-a25", alphabet.substr(1) + " A \n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.maxlen);
    const runresult r = runwordloom({"-r" + longest.path, c.maxlen, "-s", "zyxwvutsrqponmlkjihgfedcba"}, dir.path);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_EQ(r.out, c.out);
    const bool read = std::string(c.maxlen) == "-a26";
    EXPECT_EQ(r.err.find("File '" + longest.path + "/26.cmp': 1 words (") != std::string::npos, read)
        << visible(r.err);
  }
}

} // namespace
