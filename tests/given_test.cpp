// -u end to end: the built program on a small dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support.h"

namespace {

class Given : public ::testing::Test {
protected:
  void SetUp() override { writedictionary(dir.path, {"A", "I", "AT", "TA", "IT", "SIT", "TAT", "LISTEN", "SILENT"}); }
  runresult run(const std::vector<std::string> &args) { return runwordloom(args, dir.path); }
  tempdir dir;
};

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) {
    s += " " + a;
  }
  return s;
}

struct keptcase {
  std::vector<std::string> args;
  std::string out;
};

// Each case's output is that of the run without -u, less the entries that
// do not hold the words: SITAT makes SIT AT and SIT TA; ATAT makes TAT A,
// AT AT, AT TA and TA TA, and TAT A and AT TA under -d.
TEST_F(Given, KeepsTheAnagramsThatHoldTheWords) {
  const keptcase cases[] = {
      {{"-usit", "sitat"}, "SIT AT \nSIT TA \n"},
      {{"-uat", "atat"}, "AT AT \nAT TA \n"},
      {{"-uta", "atat"}, "AT TA \nTA TA \n"},
      {{"-uat", "-uat", "atat"}, "AT AT \n"},
      {{"-uta", "-uat", "atat"}, "AT TA \n"},  // in the search order, not as given
      {{"-d", "-uat", "atat"}, "AT TA \n"},    // -d keeps AT out of the rest
      {{"-ua", "atat"}, "TAT A \n"},
      {{"-ua", "-x1", "atat"}, ""},            // the given word counts towards -x
      {{"-uat", "-w3", "atat"}, ""},
      {{"-ulisten", "listen"}, "LISTEN \n"},   // the word uses up the phrase
      {{"-usit", "-pn2", "sitat"}, "SIT AT    SIT TA \n"},
      {{"-usit", "-l", "sitat"}, "AT\nTA\nA\n"},   // the words that can go with SIT
  };
  for (const keptcase &c : cases) {
    SCOPED_TRACE(joined(c.args));
    const runresult r = run(c.args);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_EQ(visible(r.out), visible(c.out));
  }
}

// The status names the leading words of the search of the letters left,
// and counts its progress over them; -b begins at one of them.
TEST_F(Given, StatusAndBeginWordBelongToTheSearchThatRuns) {
  const runresult r = run({"-s2", "-usit", "sitat"});
  EXPECT_EQ(r.status, 0) << visible(r.err);
  EXPECT_NE(r.err.find("   Must use: SIT\n"), std::string::npos) << visible(r.err);
  EXPECT_NE(r.err.find("Starting (press '?' for status, 'h' for help)...\n"
                       "Current word 'AT'  1 of 3 (0% done)\n"
                       "Current word 'TA'  2 of 3 (33% done)\n"
                       "Current word 'A'  3 of 3 (66% done)\n\nDone.\n"),
            std::string::npos)
      << visible(r.err);
  const runresult b = run({"-bta", "-usit", "sitat"});
  EXPECT_EQ(b.status, 0) << visible(b.err);
  EXPECT_NE(b.err.find("Beginning with word 'TA'.\n"), std::string::npos) << visible(b.err);
  EXPECT_EQ(b.out, "SIT TA \n");
}

struct refusedcase {
  std::vector<std::string> args;
  std::string message; // the end of stderr; empty: the usage text
};

TEST_F(Given, AWordThatCannotBeUsedEndsTheRunNamingIt) {
  const refusedcase cases[] = {
      {{"-uxyz", "listen"}, "The word 'XYZ' given with -u does not fit the phrase.\n"},
      {{"-ulistens", "listen"}, "The word 'LISTENS' given with -u has 7 letters; -a allows at most 6.\n"},
      {{"-a5", "-uListen", "listen"}, "The word 'LISTEN' given with -u has 6 letters; -a allows at most 5.\n"},
      {{"-m2", "-ua", "tata"}, "The word 'A' given with -u has 1 letter; -m asks for at least 2.\n"},
      {{"-m3", "-uat", "tatata"}, "The word 'AT' given with -u has 2 letters; -m asks for at least 3.\n"},
      {{"-usilent", "-ulisten", "listen"},
       "The word 'LISTEN' given with -u does not fit the letters that the -u words before it leave.\n"},
      {{"-uenlist", "listen"}, "shortest=1, longest=0\nThe word 'ENLIST' given with -u is not in the dictionary.\n"},
      {{"-d", "-uat", "-uat", "atat"}, "Sorry, -d allows no word twice, and 'AT' is given twice with -u.\n"},
      {{"-u", "listen"}, ""},
      {{"-uli5ten", "listen"}, ""},
  };
  for (const refusedcase &c : cases) {
    SCOPED_TRACE(joined(c.args));
    const runresult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    const std::string err = splitbanner(r.err).second;
    if (c.message.empty()) {
      EXPECT_EQ(visible(err), visible(usagetext()));
    } else {
      ASSERT_GE(err.size(), c.message.size()) << visible(err);
      EXPECT_EQ(visible(err.substr(err.size() - c.message.size())), visible(c.message));
    }
  }
}

} // namespace
