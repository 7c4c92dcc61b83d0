// The options for everyday use, end to end through the built program: a
// phrase as people paste it (--phrase), the guide of --help, quiet runs
// (--quiet) and plain word lists searched at once (--words).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "paths.h"
#include "tests/pty.h"
#include "tests/support.h"

namespace {

const std::string english_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";

runresult english(const std::vector<std::string> &args) {
  std::vector<std::string> all = {"-r" + english_dir};
  all.insert(all.end(), args.begin(), args.end());
  tempdir here;
  return runwordloom(all, here.path);
}

// ---- --phrase -------------------------------------------------------------------

struct pastedcase {
  std::string pasted; // as given to --phrase
  std::string plain;  // the same letters, typed as a phrase
};

// Each pasted form gives the very run of its letters typed plainly: the
// same anagrams, the same summary (which shows the letters), the same exit.
TEST(PastedPhrase, PastedFormsSearchTheirLettersAsIfTypedPlainly) {
  const pastedcase cases[] = {
      {"Clint Eastwood", "clinteastwood"},
      {"CLINT-EASTWOOD", "CLINTEASTWOOD"},
      {"Don't panic", "dontpanic"},
      {"Don\xe2\x80\x99t panic", "dontpanic"}, // a typographic apostrophe
      {"dormitory!", "dormitory"},
      {"  dirty\troom, 2 4 6!  ", "dirtyroom"},
      {"Ren\xc3\xa9" "e Zellweger", "reneezellweger"},
      {"Rene\xcc\x81" "e", "renee"},           // e and a combining acute
      {"Stra\xc3\x9f" "e", "strasse"},         // sharp s as SS
      {"\xc3\x86" "sop's f\xc3\xa6" "ble", "aesopsfaeble"}, // ae ligatures
      {"\xc3\x98resund", "oresund"},
  };
  for (const pastedcase &c : cases) {
    SCOPED_TRACE(visible(c.pasted));
    const runresult plain = english({"-x3", c.plain});
    ASSERT_EQ(plain.status, 0) << visible(plain.err);
    for (const std::vector<std::string> &form :
         {std::vector<std::string>{"-x3", "--phrase", c.pasted}, {"--phrase=" + c.pasted, "-x3"}}) {
      const runresult pasted = english(form);
      EXPECT_EQ(pasted.status, plain.status);
      EXPECT_TRUE(pasted.out == plain.out) << pasted.out.size() << " bytes against " << plain.out.size();
      EXPECT_EQ(visible(pasted.err), visible(plain.err));
    }
  }
  EXPECT_NE(english({"-a9", "--phrase", "Dirty room"}).out.find("DORMITORY \n"), std::string::npos);
}

struct refusedcase {
  std::string text;
  std::string message; // the one line after the banner
};

TEST(PastedPhrase, TextWithoutLettersOrNotUtf8IsRefusedInOneLine) {
  const std::string noletters = "The phrase given with --phrase has no letters.\n";
  const std::string notutf8 = "The phrase given with --phrase is not UTF-8 text.\n";
  const refusedcase cases[] = {
      {"", noletters},
      {"!?!", noletters},
      {" 42 - 17 ", noletters},
      {"\xe2\x80\x94\xe2\x80\x94", noletters},  // dashes only
      {"\xcc\x81", noletters},                  // an accent with no letter under it
      {"caf\xe9", notutf8},                     // Latin-1
      {"abc\xc3", notutf8},                     // cut inside a character
      {"\xc0\xaf", notutf8},                    // an overlong form
      {"\xed\xa0\x80", notutf8},                // a surrogate
      {"\xff" "dormitory", notutf8},
  };
  for (const refusedcase &c : cases) {
    SCOPED_TRACE(visible(c.text));
    const runresult r = english({"--phrase", c.text});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(splitbanner(r.err).second), visible(c.message));
  }
}

TEST(PastedPhrase, APhraseArgumentBesideItOrAMissingTextIsAFault) {
  const std::vector<std::vector<std::string>> faults = {
      {"--phrase", "dirty room", "dormitory"},
      {"--phrase"},
      {"-x2", "--phrase"},
      {"--phrases=dirty"},
  };
  for (const std::vector<std::string> &args : faults) {
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    const runresult r = english(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(splitbanner(r.err).second), visible(usagetext()));
  }
  // Its text is the next argument whatever it looks like.
  EXPECT_EQ(english({"--phrase", "-dirty room-"}).out, english({"dirtyroom"}).out);
}

// ---- --help ---------------------------------------------------------------------

TEST(Help, TeachesTheDefaultsTheDictionaryTheLongOptionsAndExamples) {
  tempdir withfiles;
  writedictionary(withfiles.path, {"A", "I", "AT", "TA"});
  const runresult r = runwordloom({"--help"}, withfiles.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind(usagetext(), 0), 0u) << r.out;
  const std::string guide = r.out.substr(usagetext().size());
  for (const char *text : {"--phrase TEXT", "--words FILE", "-q, --quiet", "-h, --help", "--version",
                           "Defaults: -m1 -a6 (words of 1 to 6 letters", "no limit on the number of words (-w, -x)",
                           "status level 0 (-s0)", "Dictionary: the word files in the current folder"}) {
    EXPECT_NE(guide.find(text), std::string::npos) << text << " missing from\n" << guide;
  }
  EXPECT_TRUE(endswith(guide, "\nSee wordloom(6).\n")) << guide;
  // -h as the first argument is the same; anywhere else it is a fault.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"-h"}, {"-h", "dormitory"}}) {
    const runresult h = runwordloom(args, withfiles.path);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, r.out);
    EXPECT_EQ(h.err, "");
  }
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{{"-H"}, {"listen", "-h"}, {"-x2", "-h"}}) {
    const runresult h = runwordloom(args, withfiles.path);
    EXPECT_EQ(h.status, 255);
    EXPECT_EQ(visible(splitbanner(h.err).second), visible(usagetext()));
  }
}

// The three examples are command lines that the program takes as they
// stand; each is run as the shell would run it, as a listing (-l), which
// takes the same options and ends at once.
TEST(Help, ItsExamplesAreCommandLinesThatWork) {
  tempdir here;
  const std::string guide = runwordloom({"--help"}, here.path).out;
  int examples = 0;
  for (size_t at = guide.find("\n  wordloom "); at != std::string::npos; at = guide.find("\n  wordloom ", at + 1)) {
    const size_t end = guide.find('\n', at + 1);
    std::string line = guide.substr(at + 11, end - at - 11);
    SCOPED_TRACE(line);
    const runresult r = runcommand("/bin/sh", {"-c", "exec \"$0\" -l -r\"$1\" " + line, WORDLOOM_BINARY, english_dir}, here.path);
    EXPECT_EQ(r.status, 0) << visible(r.err);
    EXPECT_NE(r.err.find("Output: candidate words only"), std::string::npos) << visible(r.err);
    examples++;
  }
  EXPECT_EQ(examples, 3) << guide;
}

TEST(Help, NamesTheInstalledDictionaryOrSaysThereIsNone) {
  tempdir root;
  const std::string prefix = root.path + "/prefix";
  ASSERT_EQ(runcommand(WORDLOOM_CMAKE, {"--install", WORDLOOM_BUILD_DIR, "--prefix", prefix}, root.path).status, 0);
  tempdir here;
  const std::string installed = prefix + "/share/wordloom/" + default_dictionary;
  const std::string dictionary = std::filesystem::canonical(installed).string();
  const runresult found = runcommand(prefix + "/bin/wordloom", {"--help"}, here.path);
  EXPECT_NE(found.out.find("\nDictionary: " + dictionary + ", installed beside the program.\n"), std::string::npos)
      << found.out;
  const std::string configured = std::string(dictionaries_configured) + "/" + default_dictionary;
  if (std::filesystem::exists(configured + "/1.cmp")) {
    GTEST_SKIP() << "a dictionary is installed at " << configured;
  }
  std::filesystem::remove_all(installed);
  const runresult none = runcommand(prefix + "/bin/wordloom", {"--help"}, here.path);
  EXPECT_EQ(none.status, 0);
  EXPECT_NE(none.out.find("\nDictionary: none found, neither here nor installed; give -r<dir> or --words FILE.\n"),
            std::string::npos)
      << none.out;
}

// ---- --quiet --------------------------------------------------------------------

class Quiet : public ::testing::Test {
protected:
  void SetUp() override { writedictionary(dir.path, {"A", "I", "AT", "TA", "IT", "SIT", "TAT", "LISTEN", "SILENT", "ENLIST", "TINSEL", "INLETS"}); }
  runresult run(const std::vector<std::string> &args) { return runwordloom(args, dir.path); }
  tempdir dir;
};

TEST_F(Quiet, ARunWritesItsAnagramsAndNothingElse) {
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"listen"}, {"-s3", "listen"}, {"-s1", "-j2", "listen"}, {"--shard=1/2", "listen"}, {"-l", "listen"},
           {"-bsilent", "listen"}}) {
    SCOPED_TRACE(args[0]);
    const runresult loud = run(args);
    ASSERT_EQ(loud.status, 0) << visible(loud.err);
    for (const char *quiet : {"-q", "--quiet", "-Q"}) {
      std::vector<std::string> all = args;
      all.insert(all.begin() + static_cast<long>(all.size()) - 1, quiet);
      const runresult r = run(all);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, loud.out);
      EXPECT_EQ(visible(r.err), "");
    }
  }
}

TEST_F(Quiet, AFaultOrAnErrorIsAllThatStandardErrorGets) {
  struct quietcase {
    std::vector<std::string> args;
    std::string err;
  };
  const quietcase cases[] = {
      {{"-q", "-x"}, usagetext()},
      {{"-q", "listen", "silent"}, usagetext()},
      {{"-z", "--quiet", "listen"}, usagetext()}, // quiet even when a fault comes first
      {{"-q", "-m4", "-a5", "listen"}, "Sorry, the minimum word length is too restrictive to find any anagrams.\n"},
      {{"-q", "--phrase", "?!"}, "The phrase given with --phrase has no letters.\n"},
      {{"-q", "-uzoo", "listen"}, "The word 'ZOO' given with -u does not fit the phrase.\n"},
      {{"-q", "-r/nonexistent", "listen"}, "\ncountwordfile(): fopen() failed for word file '/nonexistent/1.cmp'.\n"},
      {{"-q", "--words", "/nonexistent", "listen"},
       "\nCannot open word list '/nonexistent': No such file or directory.\n"},
      {{"-q", "zzzq"}, "Sorry, too few candidate words found to generate any anagrams.\n"},
  };
  for (const quietcase &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const runresult r = run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(visible(r.err), visible(c.err));
  }
}

// On a terminal the keys still work, and an interruption is still told.
TEST_F(Quiet, KeysWorkAndAnInterruptionIsToldOnTheTerminal) {
  writedictionary(dir.path, shortwords());
  for (const std::vector<std::string> &threading : std::vector<std::vector<std::string>>{{}, {"-j4"}}) {
    SCOPED_TRACE(threading.empty() ? "one thread" : threading[0]);
    std::vector<std::string> args = threading;
    args.insert(args.end(), {"-q", "-s3", "aabbccddaabbccdd"});
    ptyrun run;
    ptystartwordloom(run, args, dir.path, dir.file("out.txt"));
    // A key typed ahead is taken once the search runs: P pauses it.
    ptysend(run, "p");
    ASSERT_TRUE(ptyexpect(run, onterminal("Paused; hit any key to continue..."))) << visible(run.output);
    ptysend(run, " ");
    ASSERT_TRUE(ptyexpect(run, onterminal("Continuing...\n"))) << visible(run.output);
    kill(run.pid, SIGINT);
    EXPECT_EQ(128 + SIGINT, ptyfinish(run));
    // The terminal itself echoes the key when it comes before the program
    // has turned the echo off; the program writes only its answers.
    const std::string shown = run.output.rfind("p", 0) == 0 ? run.output.substr(1) : run.output;
    EXPECT_EQ(visible(shown), visible(onterminal("Paused; hit any key to continue...Continuing...\n\nInterrupted.\n")));
    EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
  }
}

// ---- --words --------------------------------------------------------------------

// A run on a list gives what the run on the dictionary that
// wordloom-mkdict compiles from it gives: the same anagrams, the same exit.
void expectsameascompiled(const std::string &list, const std::vector<std::vector<std::string>> &runs) {
  tempdir compiled;
  const runresult made = runcommand(WORDLOOM_MKDICT, {"-o", compiled.path, list}, compiled.path);
  ASSERT_EQ(made.status, 0) << made.err;
  tempdir here;
  for (const std::vector<std::string> &args : runs) {
    std::string name;
    for (const std::string &a : args) {
      name += a + " ";
    }
    SCOPED_TRACE(name);
    std::vector<std::string> fromlist = {"--words", list};
    fromlist.insert(fromlist.end(), args.begin(), args.end());
    std::vector<std::string> fromfolder = {"-r" + compiled.path};
    fromfolder.insert(fromfolder.end(), args.begin(), args.end());
    const runresult a = runwordloom(fromlist, here.path);
    const runresult b = runwordloom(fromfolder, here.path);
    EXPECT_EQ(a.status, b.status) << visible(a.err);
    EXPECT_TRUE(a.out == b.out) << a.out.size() << " bytes against " << b.out.size();
    EXPECT_NE(a.err.find("  Word list: " + list + "\n"), std::string::npos) << visible(a.err);
  }
}

TEST(Words, TheShippedListGivesWhatItsCompiledDictionaryGives) {
  // The shipped dictionary dumped back as one list, its marks as "*word".
  tempdir listdir;
  std::string list;
  for (int len = 1; len <= 26; len++) {
    const std::string file = english_dir + "/" + std::to_string(len) + ".cmp";
    if (!std::filesystem::exists(file)) {
      continue;
    }
    const runresult dumped = runcommand(WORDLOOM_MKDICT, {"--dump", file}, listdir.path);
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    list += dumped.out;
  }
  ASSERT_GT(list.size(), 500000u);
  writebytes(listdir.file("english.txt"), std::vector<uint8_t>(list.begin(), list.end()));
  expectsameascompiled(listdir.file("english.txt"),
                       {{"dormitory"}, {"-a26", "-x3", "dormitory"}, {"-i1", "-fi", "-x3", "-a9", "clinteastwood"},
                        {"-l", "-a26", "dormitory"}, {"-j3", "-a12", "-x3", "williamshakespeare"}, {"-uroom", "dormitory"}});
  // And the same as the shipped dictionary itself, which is that list compiled.
  tempdir here;
  EXPECT_EQ(runwordloom({"--words", listdir.file("english.txt"), "-a26", "-i1", "-fi", "-x3", "dormitory"}, here.path).out,
            english({"-a26", "-i1", "-fi", "-x3", "dormitory"}).out);
}

TEST(Words, MarksFoldingAndRejectedLinesAreReadAsTheCompilerReadsThem) {
  tempdir dir;
  const std::string text = "\xef\xbb\xbf# a list of one's own\n"
                           "listen\n"
                           "*Silent\n"
                           "ENLIST\r\n"
                           "  tinsel  \n"
                           "in\xc3\xa9" "ts\n" // folds to INETS
                           "stra\xc3\x9f" "e\n"
                           "*\xc3\xa6sir\n"
                           "\n"
                           "lis7en\n"             // not letters
                           "it's\n"               // not letters
                           "caf\xe9\n"            // not UTF-8
                           "abcdefghijklmnopqrstuvwxyza\n" // 27 letters: too long
                           "*\n"
                           "silent\n"             // again, unmarked: stays marked
                           "a\nI\n*at\nta\nit\nsit\ntat\nets\nnet\nten\nsea\nrest\nstrase\nsirae\n"
                           "nets"; // no newline at the end
  writebytes(dir.file("mine.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  expectsameascompiled(dir.file("mine.txt"), {{"listen"},
                                              {"-i1", "-fi", "listen"},
                                              {"-l", "listen"},
                                              {"-s3", "-fi", "-a7", "silentstreasirea"},
                                              {"-usilent", "-fi", "listenat"},
                                              {"-a7", "--phrase", "Stra\xc3\x9f" "e"}});
  // Standard input is a list like any other.
  const runresult piped = runcommand(
      "/bin/sh", {"-c", "exec \"$0\" --words - -fi listen < \"$1\"", WORDLOOM_BINARY, dir.file("mine.txt")}, dir.path);
  const runresult named = runwordloom({"--words", dir.file("mine.txt"), "-fi", "listen"}, dir.path);
  EXPECT_EQ(piped.status, 0) << visible(piped.err);
  EXPECT_EQ(piped.out, named.out);
  EXPECT_NE(piped.out.find("SILENT *\n"), std::string::npos) << piped.out;
  EXPECT_NE(piped.err.find("  Word list: standard input\n"), std::string::npos) << visible(piped.err);
}

TEST(Words, AListBesideAFolderOrAListThatCannotBeReadEndsTheRun) {
  tempdir dir;
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--words", dir.file("x"), "-r" + english_dir, "listen"}, {"--dict", "english", "--words=" + dir.file("x"), "listen"}}) {
    const runresult both = runwordloom(args, dir.path);
    EXPECT_EQ(both.status, 255);
    EXPECT_EQ(visible(splitbanner(both.err).second), visible(usagetext()));
  }
  const runresult folder = runwordloom({"--words=" + dir.path, "listen"}, dir.path);
  EXPECT_EQ(folder.status, 255);
  EXPECT_EQ(folder.out, "");
  EXPECT_TRUE(endswith(folder.err, "\nCannot read word list '" + dir.path + "': Is a directory.\n")) << visible(folder.err);
}


// ---- Results as they are found, and --progress ------------------------------------

// A search that writes little and takes long: its first anagram comes at
// once, the run ends after seconds (the issue's own trial, 135 anagrams).
const std::vector<std::string> slow_search = {"-a20", "-x5", "thequickbrownfoxjumpsoverthelazydog"};
// One that takes far longer than ten seconds, writing little.
const std::vector<std::string> long_search = {"-a20", "-x6", "thequickbrownfoxjumpsoverthelazydog"};
// A shorter one of the same kind, some hundreds of anagrams in a few seconds.
const std::vector<std::string> shorter_search = {"-a20", "-x5", "quickbrownfoxjumpsoverthelazydog"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs the built wordloom on a pty in `cwd` with standard output into the
// pipe end `out`, standard input on /dev/null.
void ptystartintopipe(ptyrun &run, const std::vector<std::string> &args, const std::string &cwd, int out) {
  ptystart(run, [&]() -> int {
    const int nul = open("/dev/null", O_RDONLY);
    if (chdir(cwd.c_str()) != 0 || nul < 0 || dup2(nul, 0) < 0 || dup2(out, 1) < 0) {
      return 127;
    }
    execwordloom(args);
    return 127;
  });
}

// Reads from `fd` until `want` bytes have come or `timeoutms` has passed.
std::string readatleast(int fd, size_t want, int timeoutms) {
  std::string got;
  char buf[65536];
  while (got.size() < want) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutms) <= 0) {
      break;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// `text` as the terminal shows it, back in plain newlines.
std::string offterminal(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return text;
}

// Every anagram echoed to the screen before the pause is in the pipe while
// the run is paused: nothing found waits for a large block to fill.
TEST(AsFound, APipeHoldsEveryAnagramFoundWhileTheRunIsPaused) {
  tempdir here;
  const runresult whole = english(joined({"-j4"}, slow_search));
  ASSERT_EQ(whole.status, 0);
  for (const std::vector<std::string> &threading : std::vector<std::vector<std::string>>{{}, {"-j4"}}) {
    SCOPED_TRACE(threading.empty() ? "one thread" : threading[0]);
    int out[2];
    ptypipe(out);
    ptyrun run;
    ptystartintopipe(run, joined(joined(threading, {"-r" + english_dir, "-e"}), slow_search), here.path, out[1]);
    close(out[1]);
    const std::string starting = onterminal("Starting (press '?' for status, 'h' for help)...\n");
    ASSERT_TRUE(ptyexpect(run, starting)) << visible(run.output);
    const size_t from = run.seen;
    ASSERT_TRUE(ptyexpect(run, "\r\n")) << "no anagram echoed: " << visible(run.output);
    ptysend(run, "p");
    const std::string paused = "Paused; hit any key to continue...";
    ASSERT_TRUE(ptyexpect(run, paused)) << visible(run.output.substr(from));
    const std::string echoed = offterminal(run.output.substr(from, run.seen - paused.size() - from));
    ASSERT_FALSE(echoed.empty());
    // The pipe gets those anagrams, and no more, while the run waits for a key.
    const std::string piped = readatleast(out[0], echoed.size(), 10000);
    EXPECT_EQ(piped, echoed);
    EXPECT_EQ(readatleast(out[0], 1, 200), "");
    ptysend(run, " ");
    EXPECT_TRUE(ptyexpect(run, onterminal("Continuing...\n"))) << visible(run.output.substr(from));
    ptysend(run, "q");
    EXPECT_TRUE(ptyexpect(run, onterminal("Quitting...\n"))) << visible(run.output.substr(from));
    const std::string rest = readatleast(out[0], SIZE_MAX, 20000);
    EXPECT_EQ(ptyfinish(run), 0);
    close(out[0]);
    // What the pipe got is where the whole run starts.
    EXPECT_EQ(whole.out.rfind(piped + rest, 0), 0u);
  }
}

// Without a terminal and without keys, the first anagram of a slow search
// reaches the pipe while the search goes on: the output does not wait for
// its block to fill, nor for the end of the run.
TEST(AsFound, APipeGetsTheFirstAnagramOfASlowSearchWhileItStillRuns) {
  tempdir here;
  const std::string whole = english(joined({"-j4"}, slow_search)).out;
  const std::string first = whole.substr(0, whole.find('\n') + 1);
  ASSERT_GT(first.size(), 1u);
  for (const std::vector<std::string> &threading : std::vector<std::vector<std::string>>{{}, {"-j4"}}) {
    SCOPED_TRACE(threading.empty() ? "one thread" : threading[0]);
    int out[2];
    ptypipe(out);
    const std::vector<std::string> args = joined(joined(threading, {"-r" + english_dir}), slow_search);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();
      const int nul = open("/dev/null", O_RDWR);
      if (nul < 0 || dup2(nul, 0) < 0 || dup2(out[1], 1) < 0 || dup2(nul, 2) < 0 || chdir(here.path.c_str()) != 0) {
        _exit(127);
      }
      execwordloom(args);
      _exit(127);
    }
    close(out[1]);
    const std::string got = readatleast(out[0], first.size(), 60000);
    // The run has not ended: the pipe is still open and the process there.
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the run ended before its first anagram came";
    EXPECT_EQ(got.substr(0, first.size()), first);
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    close(out[0]);
  }
}

// Starts the built wordloom with `args` in a session of its own, without a
// terminal, standard input on /dev/null, standard output on `out` and
// standard error on `err` (descriptors); returns its process id.
pid_t startwithout(const std::vector<std::string> &args, int out, int err) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int nul = open("/dev/null", O_RDONLY);
    if (nul < 0 || dup2(nul, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    execwordloom(args);
    _exit(127);
  }
  return pid;
}

// The first `n` bytes that a run of `args` writes, read from a pipe; the
// run is ended then.
std::string firstbytesof(const std::vector<std::string> &args, size_t n) {
  int out[2];
  ptypipe(out);
  const int nul = open("/dev/null", O_WRONLY);
  const pid_t pid = startwithout(args, out[1], nul);
  close(out[1]);
  close(nul);
  const std::string got = readatleast(out[0], n, 300000);
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  close(out[0]);
  return got.substr(0, n);
}

// The terminal's text without the progress line: each drawing of it
// ("\rProgress: ..." up to the next carriage return) and each clearing
// ("\r", blanks, "\r") taken out.
std::string withoutprogress(const std::string &text, int *draws, int *clears) {
  std::string r;
  size_t at = 0;
  while (at < text.size()) {
    if (text.compare(at, 11, "\rProgress: ") == 0) {
      const size_t end = text.find_first_of("\r\n", at + 1);
      EXPECT_NE(end, std::string::npos) << "a progress line left standing at the end";
      EXPECT_EQ(text[end], '\r') << "a progress line followed by a newline";
      (*draws)++;
      at = end;
      continue;
    }
    if (text[at] == '\r' && text.compare(at, 2, "\r\n") != 0) {
      const size_t end = text.find_first_not_of(' ', at + 1);
      if (end != std::string::npos && end > at + 1 && text[end] == '\r' && text.compare(end, 2, "\r\n") != 0) {
        (*clears)++;
        at = end + 1;
        continue;
      }
    }
    r += text[at];
    at++;
  }
  return r;
}

// On a terminal the progress line is drawn over itself, cleared before any
// other line (the status lines, the answer to a key) and at the end; the
// output is what the run without it writes.
TEST(Progress, OnATerminalTheLineIsRewrittenInPlaceAndClearedBeforeAnyOtherLine) {
  tempdir here;
  const std::string whole = english(joined({"-j4"}, shorter_search)).out;
  ASSERT_FALSE(whole.empty());
  for (const std::vector<std::string> &threading : std::vector<std::vector<std::string>>{{}, {"-j4"}}) {
    SCOPED_TRACE(threading.empty() ? "one thread" : threading[0]);
    ptyrun run;
    const std::string outfile = here.file("out.txt");
    ptystartwordloom(run, joined(joined(threading, {"-r" + english_dir, "--progress", "-s1"}), long_search), here.path,
                     outfile);
    // Drawn, and drawn again in place.
    ASSERT_TRUE(ptyexpect(run, "\rProgress: ")) << visible(run.output);
    ASSERT_TRUE(ptyexpect(run, "\rProgress: ")) << visible(run.output);
    ptysend(run, "q");
    EXPECT_EQ(ptyfinish(run), 0);
    int draws = 0;
    int clears = 0;
    const std::string rest = withoutprogress(run.output, &draws, &clears);
    EXPECT_GE(draws, 2);
    EXPECT_GE(clears, 1);
    // What is left is a run's screen as it always is: the banner first,
    // status lines on lines of their own, and the end after Q.
    EXPECT_EQ(rest.rfind("WORDLOOM ", 0), 0u) << visible(rest);
    EXPECT_NE(rest.find(onterminal("Starting (press '?' for status, 'h' for help)...\nCurrent word '")), std::string::npos)
        << visible(rest);
    EXPECT_TRUE(endswith(rest, onterminal("Quitting...\n\nDone.\n"))) << visible(rest);
    const std::string out = readtext(outfile);
    EXPECT_TRUE(firstbytesof(joined({"-j4", "-r" + english_dir}, long_search), out.size()) == out) << out.size() << " bytes";
    EXPECT_TRUE(out.empty() || out.back() == '\n');
  }
  // A run that ends by itself clears the line too, and writes what it
  // always writes.
  ptyrun run;
  const std::string outfile = here.file("whole.txt");
  ptystartwordloom(run, joined({"-j4", "-r" + english_dir, "--progress"}, shorter_search), here.path, outfile);
  EXPECT_EQ(ptyfinish(run, 120000), 0);
  int draws = 0;
  int clears = 0;
  const std::string rest = withoutprogress(run.output, &draws, &clears);
  EXPECT_EQ(draws > 0, clears > 0);
  EXPECT_TRUE(endswith(rest, onterminal("Starting (press '?' for status, 'h' for help)...\n\nDone.\n"))) << visible(rest);
  EXPECT_TRUE(readtext(outfile) == whole);
}

// Inside a leading word the figure moves as its second words are done, at
// -j as with one thread: the share done is that of the entries written,
// and the workers say where they stand.  The first leading words of this
// phrase hold a second or more of work each, its anagrams go to
// /dev/null, and the figures drawn under one status line are compared.
TEST(Progress, TheFigureMovesInsideALeadingWordAtAnyThreadCount) {
  tempdir dir;
  writedictionary(dir.path, shortwords());
  for (const std::vector<std::string> &threading : std::vector<std::vector<std::string>>{{}, {"-j2"}}) {
    SCOPED_TRACE(threading.empty() ? "one thread" : threading[0]);
    ptyrun run;
    ptystartwordloom(run, joined(threading, {"--progress", "-s1", "aaaaaabbbbbbcccccddddd"}), dir.path, "/dev/null");
    const std::string head = "Current word '";
    std::string lead;
    std::string first; // the first figure drawn under it
    bool moved = false;
    std::string seen;
    for (int draws = 0; draws < 120 && !moved; draws++) {
      ASSERT_TRUE(ptyexpect(run, "\rProgress: ", 60000)) << visible(run.output.substr(run.seen));
      const size_t from = run.seen;
      ASSERT_TRUE(ptyexpect(run, "% done"));
      const std::string figure = run.output.substr(from, run.seen - 6 - from);
      const size_t line = run.output.rfind(head, from);
      ASSERT_NE(line, std::string::npos) << visible(run.output);
      const size_t start = line + head.size();
      const std::string now = run.output.substr(start, run.output.find('\'', start) - start);
      seen += " " + now + ":" + figure;
      if (now != lead) {
        lead = now;
        first = figure;
      } else {
        moved = figure != first;
      }
    }
    EXPECT_TRUE(moved) << "drawn:" << seen;
    ptysend(run, "q");
    EXPECT_EQ(ptyfinish(run, 60000), 0);
  }
}

// Off a terminal the progress is a plain line of its own every ten seconds,
// and the output is as without it.
TEST(Progress, OffATerminalItIsAPlainLineEveryTenSeconds) {
  tempdir here;
  int err[2];
  ptypipe(err);
  const std::string outfile = here.file("out.txt");
  const int fd = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const pid_t pid = startwithout(joined({"-r" + english_dir, "--progress"}, long_search), fd, err[1]);
  ASSERT_GE(pid, 0);
  close(fd);
  close(err[1]);
  // Read until a whole progress line has come.
  std::string text;
  char buf[4096];
  // Once the first anagram is in the file, the search has started and its
  // clock with it: it is held stopped for longer than the interval, so that
  // the line is due at its next look at the clock however fast the search
  // has become.  A test that only waited would pass or fail with the speed
  // of the machine.
  bool held = false;
  for (;;) {
    const size_t at = text.find("\nProgress: ");
    if (at != std::string::npos && text.find('\n', at + 1) != std::string::npos) {
      break;
    }
    struct pollfd p = {err[0], POLLIN, 0};
    if (!held && !readtext(outfile).empty()) {
      held = true;
      kill(pid, SIGSTOP);
      sleep(11);
      kill(pid, SIGCONT);
    }
    const int ready = poll(&p, 1, held ? 60000 : 50);
    if (ready < 0 || (ready == 0 && held)) {
      break;
    }
    if (ready == 0) {
      continue;
    }
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) {
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  close(err[0]);
  const size_t at = text.find("\nProgress: ");
  ASSERT_NE(at, std::string::npos) << visible(text);
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at);
  EXPECT_EQ(line.find_first_of("\r\b"), std::string::npos) << visible(line);
  EXPECT_NE(line.find("% done, "), std::string::npos) << line;
  EXPECT_TRUE(endswith(line, " left\n")) << line;
  // It comes after the start of the search, on a line of its own.
  EXPECT_LT(text.find("Starting (press '?' for status, 'h' for help)...\n"), at);
  const std::string out = readtext(outfile);
  EXPECT_TRUE(firstbytesof(joined({"-j4", "-r" + english_dir}, long_search), out.size()) == out) << out.size() << " bytes";
}

} // namespace
