// -j on the built program: worker threads search ahead and split leading
// words among themselves at any depth, on stacks as deep as the one
// thread's, and lose nothing when memory runs out; the writer still writes
// every byte of both streams as one thread does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "tests/pty.h"
#include "tests/support.h"

namespace {

const std::string english_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";

// Runs where a few leading words hold most of the work, and the workers
// split them at any depth (the untried half of an open level, and the rest
// of the task after it), under limits too: still the bytes of one thread.
TEST(Threads, WorkSplitBelowTheSecondWordWritesWhatOneThreadWrites) {
  tempdir dir;
  writedictionary(dir.path, shortwords());
  struct splitcase {
    std::string cwd;
    std::vector<std::string> args;
  };
  const std::vector<splitcase> cases = {
      {dir.path, {"-x6", "aabbccddaabbccdd"}},
      {dir.path, {"-x7", "-w7", "-s3", "abcdabcdabcdabcdab"}},
      {english_dir, {"-r" + english_dir, "-x5", "-i5", "mississippiriverboatsails"}},
      {english_dir, {"-r" + english_dir, "-x4", "-m4", "howvexinglyquickdaftzebrasjump"}},
  };
  for (const splitcase &c : cases) {
    const runresult one = runwordloom(c.args, c.cwd);
    ASSERT_EQ(0, one.status) << visible(one.err.substr(0, 300));
    for (const char *threads : {"-j3", "-j8"}) {
      std::vector<std::string> more = c.args;
      more.insert(more.begin(), threads);
      std::string name;
      for (const std::string &a : more) {
        name += " " + a;
      }
      SCOPED_TRACE(name);
      const runresult r = runwordloom(more, c.cwd);
      EXPECT_EQ(0, r.status);
      EXPECT_TRUE(r.out == one.out) << r.out.size() << " and " << one.out.size() << " bytes";
      EXPECT_TRUE(r.err == one.err) << visible(r.err.substr(0, 2000));
    }
  }
}

// The search places one word per call level, and a worker runs as deep as
// the one thread does: 8,000 words of one letter under a stack limit of a
// megabyte, which the system gives a thread by default.
TEST(Threads, DeepPhraseOnWorkersWithinAOneMegabyteStackLimit) {
  tempdir dir;
  writedictionary(dir.path, {"A"});
  const auto limited = [] {
    const struct rlimit r = {1 << 20, 1 << 20};
    setrlimit(RLIMIT_STACK, &r);
  };
  const std::string phrase(8000, 'a');
  const runresult one = runwordloom({phrase}, dir.path, limited);
  ASSERT_EQ(0, one.status) << visible(one.err.substr(0, 300));
  std::string line;
  for (size_t k = 0; k < phrase.size(); k++) {
    line += "A ";
  }
  ASSERT_TRUE(line + "\n" == one.out);
  for (const char *threads : {"-j2", "-j8"}) {
    SCOPED_TRACE(threads);
    const runresult r = runwordloom({threads, phrase}, dir.path, limited);
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(r.out == one.out) << r.out.size() << " bytes";
    EXPECT_TRUE(r.err == one.err) << visible(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0));
  }
}

// A run that went on without what it could not get: every byte of both
// streams as one thread writes them, and exit code 0.
void expectwhole(const runresult &r, const runresult &one) {
  EXPECT_EQ(0, r.status) << visible(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0));
  EXPECT_TRUE(r.out == one.out) << "exit " << r.status << " with " << r.out.size() << " bytes of " << one.out.size();
  EXPECT_TRUE(r.err == one.err) << visible(r.err.substr(0, 2000));
}

// What a run that met a failed allocation may write: the whole run, when
// it went on without what it could not get, or a prefix of it that ends on
// a whole entry, then the message, with exit code 255.  Never a stretch
// missing from the middle.
void expectwholeorprefix(const runresult &r, const runresult &one) {
  const std::string message = "\nanagrams(): malloc() failed.\n";
  if (r.status == 0) {
    expectwhole(r, one);
    return;
  }
  EXPECT_EQ(255, r.status);
  EXPECT_TRUE(one.out.compare(0, r.out.size(), r.out) == 0)
      << "not a prefix: " << r.out.size() << " bytes of " << one.out.size();
  EXPECT_TRUE(r.out.empty() || r.out.back() == '\n') << "the output ends inside an entry";
  ASSERT_TRUE(endswith(r.err, message)) << visible(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0));
  const std::string before = r.err.substr(0, r.err.size() - message.size());
  EXPECT_TRUE(one.err.compare(0, before.size(), before) == 0) << visible(before.substr(0, 2000));
}

// How runfailing() runs the program: on which thread the allocations are
// counted, and whether the writer is held after it starts the workers.
enum failwhere {
  fail_on_workers,
  // Under 1 MB the search cannot run on the main thread's stack and takes
  // a thread of its own, whose allocations are the ones counted.
  fail_on_search,
  // The workers run one at a time, and the thread that started the first
  // waits until every one has ended before it looks at them.
  fail_on_workers_held,
};

// One run with the allocator that fails the `nth` allocation of `least`
// bytes or more on a worker thread (and every later one when `onward`),
// or on the search's own thread; `failed` gets the sizes that failed,
// `held` what the held writer saw end.
runresult runfailing(const std::vector<std::string> &args, size_t least, long nth, bool onward,
                     std::string *failed, failwhere where = fail_on_workers, std::string *held = nullptr) {
  tempdir logdir;
  const std::string log = logdir.file("failed");
  const std::string holdlog = logdir.file("held");
  const std::string plan = std::to_string(least) + ":" + std::to_string(nth) + (onward ? "+" : "");
  const char *const asan = getenv("ASAN_OPTIONS");
  // AddressSanitizer's runtime comes after the allocator, which passes on
  // to it every allocation it lets through.
  const std::string asanoptions = (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  const runresult r = runwordloom(args, english_dir, [&] {
    setenv("LD_PRELOAD", WORDLOOM_FAILALLOC, 1);
    setenv("ASAN_OPTIONS", asanoptions.c_str(), 1);
    setenv("WORDLOOM_FAILALLOC", plan.c_str(), 1);
    setenv("WORDLOOM_FAILALLOC_LOG", log.c_str(), 1);
    if (where == fail_on_workers_held) {
      setenv("WORDLOOM_FAILALLOC_HOLD", holdlog.c_str(), 1);
    }
    if (where == fail_on_search) {
      const rlimit small = {1 << 20, 1 << 20};
      setrlimit(RLIMIT_STACK, &small);
      setenv("WORDLOOM_FAILALLOC_ON", "search", 1);
    }
  });
  *failed = readtext(log);
  if (held != nullptr) {
    *held = readtext(holdlog);
  }
  return r;
}

// A worker allocates its tables and its lists as it starts, and a block of
// output after another as it goes; any one of them may fail, or all from
// one on.  Whichever it is, a worker that cannot get memory stops and its
// task goes back, to the other workers or, once none is left, to the
// writer, even in the middle of a leading word: the writer's own thread
// has all it asks for, so every run ends well with every anagram.
TEST(Threads, FailedAllocationsOnWorkersLoseNothingFromTheMiddle) {
  const std::vector<std::string> base = {"-r" + english_dir, "theeyesoftheworld"};
  const runresult one = runwordloom(base, english_dir);
  ASSERT_EQ(0, one.status);
  struct failcase {
    size_t least;
    long nth;
    bool onward;
  };
  std::vector<failcase> cases;
  // Every allocation a worker makes as it sets up, one at a time, and from
  // each of them on.
  for (long nth = 1; nth <= 16; nth++) {
    cases.push_back({1, nth, false});
    cases.push_back({1, nth, true});
  }
  // The large ones (lists, tables and blocks of output) one at a time,
  // and from a point in the middle of the run on.
  for (const long nth : {1L, 2L, 3L, 5L, 8L, 13L, 21L, 34L, 55L}) {
    cases.push_back({200000, nth, false});
    cases.push_back({200000, nth, true});
  }
  int reached = 0;
  for (const char *threads : {"-j2", "-j4"}) {
    for (const failcase &c : cases) {
      std::vector<std::string> args = base;
      args.insert(args.begin(), threads);
      std::string failed;
      const runresult r = runfailing(args, c.least, c.nth, c.onward, &failed);
      SCOPED_TRACE(std::string(threads) + ": allocation " + std::to_string(c.nth) + (c.onward ? " on" : "") +
                   " of " + std::to_string(c.least) + " bytes or more; failed: " + failed);
      expectwhole(r, one);
      reached += failed.empty() ? 0 : 1;
    }
  }
  // Not a test of an allocator that fails nothing.
  EXPECT_GT(reached, static_cast<int>(cases.size()));
}

// The writer searches the first moments of the run alone, gives the rest
// of the leading word it is in away as pieces, and starts the workers.
// Here they run one at a time while the writer is held just after it
// started the first, until every one has ended: the first takes pieces,
// hands over their chunks and finishes some before its allocations fail
// from a chosen one on, and the ones after it fail sooner.  The writer
// then finds no worker live and none to come, and must still write every
// anagram: the chunks of the pieces finished, and the rest searched itself.
TEST(Threads, WorkersThatStopBeforeTheWriterLooksLeaveItEveryAnagram) {
  const std::vector<std::string> base = {"-r" + english_dir, "theeyesoftheworld"};
  const runresult one = runwordloom(base, english_dir);
  ASSERT_EQ(0, one.status);
  for (const char *threads : {"-j2", "-j4"}) {
    for (const long nth : {12L, 20L, 50L, 200L, 1000L}) {
      std::vector<std::string> args = base;
      args.insert(args.begin(), threads);
      std::string failed;
      std::string held;
      const runresult r = runfailing(args, 1, nth, true, &failed, fail_on_workers_held, &held);
      SCOPED_TRACE(std::string(threads) + ": allocations from " + std::to_string(nth) + " on; failed: " + failed +
                   "; " + held);
      EXPECT_FALSE(failed.empty());
      // Every worker started had ended when the writer looked.
      int ended = 0;
      int started = 0;
      ASSERT_EQ(2, std::sscanf(held.c_str(), "held: %d of %d ended", &ended, &started));
      EXPECT_GT(started, 0);
      EXPECT_EQ(started, ended);
      expectwhole(r, one);
    }
  }
}

// A piece of --shard whose search thread cannot have the room for its
// lists walks each level over its parent's list, where a second word has
// another place than in the sifted list that the cuts are reckoned on:
// the piece still begins and ends at the same words, so that it can be
// joined with pieces that had the room.  Each of the first large
// allocations of the search's thread fails in turn, in every piece.
TEST(Shards, APieceWithoutRoomForItsListsCutsAtTheSameWords) {
  const std::vector<std::string> base = {"-r" + english_dir, "-a20", "-x4", "tobeornottobethatisthequestion"};
  int wentover = 0;
  for (const char *threads : {"-j1", "-j3"}) {
    for (int k = 1; k <= 24; k++) {
      const std::string shard = "--shard=" + std::to_string(k) + "/24";
      std::vector<std::string> args = base;
      args.insert(args.begin(), {threads, shard});
      SCOPED_TRACE(std::string(threads) + " " + shard);
      const runresult piece = runwordloom(args, english_dir);
      ASSERT_EQ(0, piece.status);
      for (long nth = 1; nth <= 3; nth++) {
        std::string failed;
        const runresult r = runfailing(args, 100000, nth, false, &failed, fail_on_search);
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of 100000 bytes or more; failed: " + failed);
        expectwholeorprefix(r, piece);
        wentover += r.status == 0 && !failed.empty() ? 1 : 0;
      }
    }
  }
  // Some failed allocations were gone on without.
  EXPECT_GT(wentover, 24);
}

// Each worker takes address space for its stack, its lists and its tables:
// under a limit too small for all of them, -j runs with the workers that
// could get theirs, and writes every anagram.
TEST(Threads, WorkersBeyondAnAddressSpaceLimitLeaveTheRunToTheOthers) {
  if (WORDLOOM_SANITIZED) {
    GTEST_SKIP() << "the sanitizers cannot run under a small RLIMIT_AS";
  }
  const std::vector<std::string> base = {"-r" + english_dir, "theeyesoftheworld"};
  const runresult one = runwordloom(base, english_dir);
  ASSERT_EQ(0, one.status);
  for (const char *threads : {"-j64", "-j256"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = base;
    args.insert(args.begin(), threads);
    const runresult r = runwordloom(args, english_dir, [] {
      const struct rlimit limit = {rlim_t{1000000} << 10, rlim_t{1000000} << 10};
      setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(0, r.status) << visible(r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0));
    EXPECT_TRUE(r.out == one.out) << r.out.size() << " bytes of " << one.out.size();
    EXPECT_TRUE(r.err == one.err);
  }
}

// The ? key at -j: the writer answers with the words of the entry it is
// writing, a whole anagram of the phrase under the leading word of the
// last status line, as one thread answers with the words it tries.
TEST(Threads, QuestionMarkShowsTheAnagramBeingWritten) {
  tempdir dir;
  writedictionary(dir.path, shortwords());
  const std::string phrase = "aabbccddaabbccdd";
  ptyrun run;
  // The anagrams go to the terminal too, as fast as the test reads them.
  ptystartwordloom(run, {"-j4", "-s1", phrase}, dir.path);
  ASSERT_TRUE(ptyexpect(run, onterminal("Current word '"))) << visible(run.output);
  ASSERT_TRUE(ptyexpect(run, onterminal(" \n"))) << visible(run.output);
  std::string letters = phrase;
  std::transform(letters.begin(), letters.end(), letters.begin(), [](char c) { return static_cast<char>(c - 'a' + 'A'); });
  std::sort(letters.begin(), letters.end());
  // A question that comes as a new leading word starts, before any entry
  // of it is written, is answered with that word alone; the others must
  // show a whole anagram, and three of them are asked for.
  int whole = 0;
  for (int ask = 0; ask < 12 && whole < 3; ask++) {
    SCOPED_TRACE("question " + std::to_string(ask));
    const questionanswer answer = askquestion(run);
    ASSERT_TRUE(answer.fault.empty()) << answer.fault;
    SCOPED_TRACE("'" + answer.shown + "' under '" + answer.outermost + "'");
    const std::vector<std::string> &words = answer.words;
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0], answer.outermost);
    if (words.size() == 1) {
      continue;
    }
    whole++;
    std::string used;
    for (size_t k = 0; k < words.size(); k++) {
      used += words[k];
      if (k > 0) {
        EXPECT_GE(words[k - 1].size(), words[k].size());
      }
    }
    std::sort(used.begin(), used.end());
    EXPECT_EQ(letters, used);
  }
  EXPECT_EQ(3, whole) << "too few answers showed a whole anagram";
  ptysend(run, "q");
  EXPECT_TRUE(ptyexpect(run, onterminal("Quitting...\n"))) << visible(run.output.substr(run.seen));
  EXPECT_EQ(0, ptyfinish(run));
}

} // namespace
