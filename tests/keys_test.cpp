// The keys of the search, end to end: the built program on a pseudo-
// terminal, with standard input on /dev/null and standard output in a file,
// so that the terminal shows standard error alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/pty.h"
#include "tests/support.h"

// Millions of anagrams over shortwords(): longer than any test here runs.
static const char long_phrase[] = "aabbccddaabbccdd";

static const std::string paused_text = "Paused; hit any key to continue...";

// Each test runs with one thread and with four workers and the writer,
// which must answer every key as one thread does.
static const std::vector<std::vector<std::string>> threadings = {{}, {"-j4"}};

static std::vector<std::string> withthreads(const std::vector<std::string> &threading,
                                            const std::vector<std::string> &args) {
  std::vector<std::string> all = threading;
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

static std::string named(const std::vector<std::string> &threading) {
  return threading.empty() ? "one thread" : threading[0];
}

struct keyrun {
  tempdir dir;
  ptyrun run;
  std::string outfile;
};

// Starts the search with `typeahead` already typed: keys typed before the
// search starts count, so "p" pauses it at its first candidate, with the
// terminal surely in the program's mode, however slowly it starts.
static void startsearch(keyrun &k, const std::vector<std::string> &args, const std::string &typeahead) {
  writedictionary(k.dir.path, shortwords());
  k.outfile = k.dir.file("out.txt");
  ptystartwordloom(k.run, args, k.dir.path, k.outfile);
  ptysend(k.run, typeahead);
}

// Each of `texts` must appear on the terminal, in this order.
static void expectinorder(keyrun &k, const std::vector<std::string> &texts) {
  for (const std::string &t : texts) {
    ASSERT_TRUE(ptyexpect(k.run, onterminal(t))) << "missing " << visible(t) << " after "
                                                 << visible(k.run.output.substr(0, k.run.seen));
  }
}

// Quits, and checks the end of an ordinary run.
static void quitandfinish(keyrun &k) {
  ptysend(k.run, "q");
  expectinorder(k, {"Quitting...\n", "\nDone.\n"});
  EXPECT_EQ(0, ptyfinish(k.run)) << visible(k.run.output);
  EXPECT_EQ(describetermios(k.run.initial), describetermios(ptysettings(k.run)));
}

// The word of the next status line after what has been matched so far;
// with `before`, that text must come right before the status line.
static std::string statusword(keyrun &k, const std::string &before = "") {
  const std::string head = onterminal(before + "Current word '");
  if (!ptyexpect(k.run, head)) {
    return "";
  }
  const size_t begin = k.run.seen;
  if (!ptyexpect(k.run, "'")) {
    return "";
  }
  return k.run.output.substr(begin, k.run.seen - 1 - begin);
}

TEST(Keys, QBeforeTheFirstWordQuitsWithNothingFound) {
  for (const std::vector<std::string> &threading : threadings) {
    SCOPED_TRACE(named(threading));
    keyrun k;
    startsearch(k, withthreads(threading, {long_phrase}), "q");
    EXPECT_EQ(0, ptyfinish(k.run)) << visible(k.run.output);
    const std::string out = k.run.output;
    const std::string tail = onterminal("Starting (press '?' for status, 'h' for help)...\nQuitting...\n\nDone.\n");
    ASSERT_GE(out.size(), tail.size()) << visible(out);
    EXPECT_EQ(tail, out.substr(out.size() - tail.size())) << visible(out);
    struct stat st;
    ASSERT_EQ(0, stat(k.outfile.c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    EXPECT_EQ(describetermios(k.run.initial), describetermios(ptysettings(k.run)));
  }
}

struct keycase {
  const char *name;
  std::string keys;                // typed once the search is paused
  std::vector<std::string> texts;  // what must then appear, in order
};

TEST(Keys, AnswersDuringTheSearch) {
  const std::vector<keycase> cases = {
      // The pause reads an extended key whole: nothing of the arrow is left
      // over to be answered as a key of its own.
      {"P then an arrow key", "\x1b[Ae", {"Continuing...\nEcho to stderr: ON\n"}},
      {"E twice, either case", "xeE", {"Echo to stderr: ON\n", "Echo to stderr: OFF\n"}},
      {"S four times", "xssss", {"Status: 1\n", "Status: 2\n", "Status: 3\n", "Status: OFF\n"}},
      {"?", "x?", {"Continuing...\nTesting '", " output\n"}},
      {"H, F1, an arrow and another key", "xh\x1bOP\x1b[Bz",
       {"Continuing...\n" + std::string(help_text) + help_text + help_text + help_text}},
      {"P again", "xpy", {"Continuing...\n" + paused_text + "Continuing...\n"}},
  };
  for (const std::vector<std::string> &threading : threadings) {
    for (const keycase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + named(threading));
      keyrun k;
      startsearch(k, withthreads(threading, {long_phrase}), "p");
      expectinorder(k, {paused_text});
      ptysend(k.run, c.keys);
      expectinorder(k, c.texts);
      if (HasFatalFailure()) {
        return;
      }
      quitandfinish(k);
    }
  }
}

TEST(Keys, NSkipsTheRestOfTheOutermostWord) {
  for (const std::vector<std::string> &threading : threadings) {
    SCOPED_TRACE(named(threading));
    {
      SCOPED_TRACE("N at level 1, typed before the start");
      keyrun k;
      startsearch(k, withthreads(threading, {"-s1", long_phrase}), "np");
      const std::string first = statusword(k);
      ASSERT_NE("", first) << visible(k.run.output);
      const std::string second = statusword(k, "\nSkipping to next word...\n");
      ASSERT_NE("", second) << visible(k.run.output);
      EXPECT_NE(first, second);
      expectinorder(k, {paused_text});
      ptysend(k.run, "x");
      quitandfinish(k);
      // The first word was passed over before anything was built on it.
      const std::string out = readtext(k.outfile);
      EXPECT_EQ(std::string::npos, ("\n" + out).find("\n" + first + " ")) << out.substr(0, 200);
    }
    {
      SCOPED_TRACE("N deeper: the pause holds at level 1, the key comes at level 2");
      keyrun k;
      startsearch(k, withthreads(threading, {"-s1", long_phrase}), "p");
      const std::string first = statusword(k);
      ASSERT_NE("", first) << visible(k.run.output);
      expectinorder(k, {paused_text});
      ptysend(k.run, "xn");
      const std::string second = statusword(k, "Continuing...\nSkipping to next word...\n");
      ASSERT_NE("", second) << visible(k.run.output);
      EXPECT_NE(first, second);
      quitandfinish(k);
    }
  }
}

// Waits until the search has written at least `size` bytes to its file.
static bool outputreaches(const keyrun &k, size_t size) {
  for (int i = 0; i < 20000; i++) {
    struct stat st;
    if (stat(k.outfile.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= size) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

TEST(Keys, CtrlCKeepsEveryAnagramFoundAndEndsBy130) {
  for (const std::vector<std::string> &threading : threadings) {
    SCOPED_TRACE(named(threading));
    keyrun k;
    startsearch(k, withthreads(threading, {long_phrase}), "");
    // Far enough for many blocks of output to have gone to the file, with
    // the latest anagrams still in the stdio buffer.
    ASSERT_TRUE(outputreaches(k, 64 * 1024));
    // ? tells how many anagrams have been written, and P holds the search
    // soon after: the few completed in between are in the file too.
    ptysend(k.run, "?p");
    expectinorder(k, {"Testing '", "  "});
    ASSERT_TRUE(ptyexpect(k.run, onterminal(" output\n"))) << visible(k.run.output);
    const size_t numberend = k.run.seen - onterminal(" output\n").size();
    const size_t numberbegin = k.run.output.rfind(' ', numberend - 1) + 1;
    const long found = std::stol(k.run.output.substr(numberbegin, numberend - numberbegin));
    expectinorder(k, {paused_text});
    ptysend(k.run, "\x03");
    expectinorder(k, {"Continuing...\n\nInterrupted.\n"});
    EXPECT_EQ(130, ptyfinish(k.run)) << visible(k.run.output);
    EXPECT_EQ(std::string::npos, k.run.output.find(onterminal("\nDone.\n"))) << visible(k.run.output);
    EXPECT_EQ(describetermios(k.run.initial), describetermios(ptysettings(k.run)));
    const std::string out = readtext(k.outfile);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ('\n', out.back());
    const long lines = std::count(out.begin(), out.end(), '\n');
    EXPECT_GE(lines, found);
    // The same search quit later, with its output flushed at the normal end:
    // the interrupted run's output must be the beginning of it.
    keyrun later;
    startsearch(later, {long_phrase}, "");
    ASSERT_TRUE(outputreaches(later, out.size() + 64 * 1024));
    quitandfinish(later);
    const std::string longer = readtext(later.outfile);
    ASSERT_GT(longer.size(), out.size());
    EXPECT_TRUE(longer.compare(0, out.size(), out) == 0)
        << "not the beginning of the output: " << visible(out.substr(out.size() - 100));
  }
}

TEST(Keys, CtrlCWhileSearchingEndsBy130WithTheTerminalRestored) {
  for (const std::vector<std::string> &threading : threadings) {
    SCOPED_TRACE(named(threading));
    keyrun k;
    startsearch(k, withthreads(threading, {"-s1", long_phrase}), "");
    ASSERT_NE("", statusword(k)) << visible(k.run.output);
    ptysend(k.run, "\x03");
    expectinorder(k, {"\nInterrupted.\n"});
    EXPECT_EQ(130, ptyfinish(k.run)) << visible(k.run.output);
    EXPECT_EQ(describetermios(k.run.initial), describetermios(ptysettings(k.run)));
    const std::string out = readtext(k.outfile);
    EXPECT_TRUE(out.empty() || out.back() == '\n') << visible(out.substr(out.size() - 100));
  }
}

TEST(Keys, AClosedPipeOnStandardOutputEndsQuietly) {
  for (const char *threads : {"-j1", "-j4"}) {
    SCOPED_TRACE(threads);
    tempdir dir;
    writedictionary(dir.path, shortwords());
    int p[2];
    ptypipe(p);
    ptyrun run;
    ptystart(run, [&] {
      close(p[0]);
      if (chdir(dir.path.c_str()) != 0 || dup2(p[1], 1) < 0) {
        return 127;
      }
      close(p[1]);
      execl(WORDLOOM_BINARY, WORDLOOM_BINARY, threads, long_phrase, static_cast<char *>(nullptr));
      return 127;
    });
    close(p[1]);
    // As `head` does: read a little, then go away.
    char buf[4096];
    ASSERT_GT(read(p[0], buf, sizeof buf), 0);
    close(p[0]);
    EXPECT_EQ(128 + SIGPIPE, ptyfinish(run)) << visible(run.output);
    EXPECT_EQ(std::string::npos, run.output.find(onterminal("\nDone.\n"))) << visible(run.output);
    EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
  }
}
