// The program against the straightforward run of tests/reference: the
// whole run, from the banner to "Done.", must write the same bytes to
// standard output and to standard error with either, whatever the
// dictionary, the phrase and the options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/pty.h"
#include "tests/reference/refrun.h"
#include "tests/reference/refsearch.h"
#include "tests/support.h"
#include "threads/threads.h"

namespace {

struct runoutcome {
  captured r;
  uint32_t counted; // the entries the search says it wrote
};

// A whole run in this process, without the keyboard.
using runfunction = void (*)(int argc, char **argv);

void programrun(int argc, char **argv) {
  preparerun(argc, argv);
  runsearch(without_keyboard);
  finishrun();
}

void referencerun(int argc, char **argv) { refrun(argc, argv, without_keyboard); }

runoutcome runprogram(const std::vector<std::string> &args, runfunction run) {
  resetall();
  resetreference();
  std::vector<std::string> held = {"wordloom"};
  held.insert(held.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : held) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(held.size());
  runoutcome o;
  o.r = capture([&] { run(argc, argv.data()); });
  o.counted = run == referencerun ? REF_OUT_SO_FAR : OUT_SO_FAR;
  return o;
}

// Where two texts part, with a little of each around it.
std::string firstdifference(const std::string &a, const std::string &b) {
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) {
    k++;
  }
  const size_t from = k < 60 ? 0 : k - 60;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
         std::to_string(k) + ":\n  search:    " + visible(a.substr(from, 120)) + "\n  reference: " +
         visible(b.substr(from, 120));
}

// Runs both searches and compares everything they write; returns the
// number of entries.
void expectsameoutcome(const runoutcome &got, const runoutcome &want) {
  EXPECT_EQ(got.r.code, want.r.code);
  EXPECT_TRUE(got.r.out == want.r.out) << "standard output: " << firstdifference(got.r.out, want.r.out);
  EXPECT_TRUE(got.r.err == want.r.err) << "standard error: " << firstdifference(got.r.err, want.r.err);
  EXPECT_EQ(got.counted, want.counted);
}

uint32_t expectsameas(const std::vector<std::string> &args) {
  const runoutcome want = runprogram(args, referencerun);
  expectsameoutcome(runprogram(args, programrun), want);
  return want.counted;
}

std::string joined(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) {
    s += " " + a;
  }
  return s;
}

struct randomcase {
  std::vector<std::string> words; // "*" marks an interesting word
  std::vector<std::string> options;
  std::string phrase;
};

// A small dictionary over a few letters, a phrase of them, and any mix of
// the options that change what is searched or how it is written.  With
// `limited`, the phrase is longer and word limits are likely, so that the
// search has levels with many letters left to prune under them.
randomcase makecase(std::mt19937 &rng, bool limited = false) {
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  const auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  static const std::string pool_letters = "AEISTNROLD";
  std::string alphabet;
  for (int k = pick(3, 6); k > 0; k--) {
    alphabet += pool_letters[static_cast<size_t>(pick(0, static_cast<int>(pool_letters.size()) - 1))];
  }
  const auto letter = [&] { return alphabet[static_cast<size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))]; };
  randomcase c;
  for (int k = pick(3, 60); k > 0; k--) {
    std::string w;
    for (int m = pick(1, 6); m > 0; m--) {
      w += letter();
    }
    c.words.push_back(chance(25) ? "*" + w : w);
    if (chance(5)) {
      c.words.push_back(c.words.back()); // a word stored twice
    }
  }
  for (int k = limited ? pick(8, 16) : pick(3, 11); k > 0; k--) {
    c.phrase += chance(20) ? static_cast<char>(letter() - 'A' + 'a') : letter();
  }
  const int limitchance = limited ? 60 : 0;
  std::vector<std::string> &o = c.options;
  if (chance(30)) {
    o.push_back("-d");
  }
  if (chance(25)) {
    o.push_back("-m" + std::to_string(pick(1, 3)));
  }
  if (chance(20)) {
    o.push_back("-a" + std::to_string(pick(3, 6)));
  }
  int minwords = 0;
  if (chance(20 + limitchance / 2)) {
    minwords = pick(1, limited ? 5 : 3);
    o.push_back("-w" + std::to_string(minwords));
  }
  if (chance(25 + limitchance)) {
    o.push_back("-x" + std::to_string(pick(minwords > 0 ? minwords : 1, limited ? 7 : 5)));
  }
  if (chance(20)) {
    // A candidate, a word that is none, or one in lower case.
    std::string b = chance(70) ? c.words[static_cast<size_t>(pick(0, static_cast<int>(c.words.size()) - 1))] : "Q";
    if (b[0] == '*') {
      b.erase(0, 1);
    }
    o.push_back("-b" + (chance(30) ? std::string(1, static_cast<char>(b[0] - 'A' + 'a')) + b.substr(1) : b));
  }
  if (chance(20)) {
    const int fw = pick(1, 3);
    o.push_back("-fw" + std::to_string(fw));
    if (chance(50)) {
      o.push_back("-fx" + std::to_string(pick(fw, 5)));
    }
  } else if (chance(15)) {
    o.push_back("-fx" + std::to_string(pick(1, 4)));
  }
  if (chance(15 + limitchance / 2)) {
    o.push_back("-i" + std::to_string(pick(1, limited ? 4 : 2)));
  }
  if (chance(20)) {
    o.push_back("-fi");
  }
  if (chance(25)) {
    const int width = pick(1, 16);
    o.push_back("-pw" + std::to_string(width));
    if (chance(70)) {
      o.push_back("-pn" + std::to_string(pick(1, 5)));
    }
  } else if (chance(15)) {
    // With a number of columns or a width as well, the layout after the
    // loading decides the columns the search writes.
    const int page = pick(20, 80);
    o.push_back("-pp" + std::to_string(page));
    if (chance(30)) {
      o.push_back("-pn" + std::to_string(pick(1, 8)));
    } else if (chance(30)) {
      o.push_back("-pw" + std::to_string(pick(1, page)));
    }
  }
  if (chance(4)) {
    o.push_back("-l");
  }
  if (chance(20)) {
    o.push_back("-e");
  }
  if (chance(50)) {
    o.push_back("-s" + std::to_string(pick(0, 3)));
  }
  return c;
}

// Rounds of random cases from `seed`, every other one with worker threads
// (whose tables have the same limits), each compared with the reference;
// how many of them have anagrams.
int sameasinrandomrounds(uint32_t seed, int rounds, bool limited) {
  std::mt19937 rng(seed);
  int withanagrams = 0;
  for (int round = 0; round < rounds; round++) {
    const randomcase c = makecase(rng, limited);
    tempdir dir;
    writedictionary(dir.path, c.words);
    std::vector<std::string> args = c.options;
    if (round % 2 == 1) {
      args.push_back("-j3");
    }
    args.push_back("-r" + dir.path);
    args.push_back(c.phrase);
    SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args));
    withanagrams += expectsameas(args) > 0 ? 1 : 0;
  }
  return withanagrams;
}

// Runs one random case with both searches and compares them; returns the
// number of entries.
// With `extra`, the case runs a second time with that option first.
uint32_t expectsamefor(int round, const randomcase &c, const char *extra = nullptr) {
  tempdir dir;
  writedictionary(dir.path, c.words);
  std::vector<std::string> args = c.options;
  args.push_back("-r" + dir.path);
  args.push_back(c.phrase);
  std::string words;
  for (const std::string &w : c.words) {
    words += " " + w;
  }
  SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args) + "\n  words:" + words);
  const uint32_t found = expectsameas(args);
  if (extra != nullptr) {
    args.insert(args.begin(), extra);
    SCOPED_TRACE(extra);
    expectsameas(args);
  }
  return found;
}

TEST(Reference, RandomDictionariesPhrasesAndOptions) {
  // Each round also with worker threads, whose writer must write every
  // byte of both streams as one thread does.
  const char *const threads[] = {"-j2", "-j3", "-j8"};
  std::mt19937 rng(20261222);
  int withanagrams = 0;
  for (int round = 0; round < 300; round++) {
    withanagrams += expectsamefor(round, makecase(rng), threads[round % 3]) > 0 ? 1 : 0;
  }
  // Most rounds must find anagrams, or the comparison says little.
  EXPECT_GT(withanagrams, 150);
}

const std::string english_option = std::string("-r") + WORDLOOM_SOURCE_DIR + "/data/english";

// Worker threads search and the writer writes in search order: every
// byte of both streams is the one-thread run's, whatever the options, with
// two workers, an odd three and eight (the random rounds above have them
// too, on small dictionaries).  Each phrase runs once without -j for the
// bytes to expect: the reference search gives them where it is quick, and
// for the runs of hundreds of thousands of anagrams, past the bound of
// what the workers may hold ahead of the writer, the program's own single
// thread does, which the comparisons above hold to the reference.
TEST(Reference, ThreadsWriteWhatOneThreadWrites) {
  struct threadcase {
    std::vector<std::string> args;
    bool large; // expected from the one-thread run, not the reference
  };
  const std::vector<threadcase> cases = {
      {{"internationalization"}, true},                          // 2.3 million anagrams
      {{"-s3", "theeyesoftheworld"}, true},                      // status lines with the number written
      {{"-d", "-x4", "-i1", "-fi", "conversationalists"}, true}, // most filters at once, and the marks
      {{"-x3", "-s2", "conversationalists"}, false},             // a word limit, status lines with % done
      {{"-x3", "-s1", "mississippiriverboat"}, false},           // no anagram at all
      {{"-s3", "teaspoons"}, false},                             // a short run, fewer leading words than workers
      {{"-e", "-pp80", "-fw4", "mississippi"}, false},           // columns from the page width, the echo
      {{"-fi", "-pw12", "-pn3", "-e", "stationery"}, false},     // columns of a given width and number
      {{"-d", "-w2", "-i2", "-fi", "-fw3", "stationery"}, false},
      {{"-bsilent", "-s3", "enlistment"}, false},                // the begin word
  };
  for (const threadcase &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    const runoutcome want = runprogram(args, c.large ? programrun : referencerun);
    ASSERT_EQ(want.r.code, 0) << visible(want.r.err.substr(0, 300));
    if (c.large) {
      ASSERT_GT(want.counted, 100000u);
    }
    for (const char *j : {"-j2", "-j3", "-j8"}) {
      std::vector<std::string> more = args;
      more.insert(more.begin() + 1, j);
      SCOPED_TRACE(j);
      expectsameoutcome(runprogram(more, programrun), want);
    }
  }
}

// The lines of `err` that begin with `head`, in order.
std::string lineswith(const std::string &err, const std::string &head) {
  std::string lines;
  for (size_t at = 0; at < err.size();) {
    const size_t end = err.find('\n', at);
    const size_t next = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, head.size(), head) == 0) {
      lines += err.substr(at, next - at);
    }
    at = next;
  }
  return lines;
}

// The first word of the first entry of `out`: with no words given, the
// leading word the entry begins with.
std::string firstword(const std::string &out) {
  const size_t end = out.find_first_of(" \n");
  return out.substr(0, end == std::string::npos ? out.size() : end);
}

// Runs `args` whole and as n shards: without columns the shards' standard
// outputs, joined in order, are the whole run's, and between them they
// take up each leading word once, in the whole run's order.  Returns the
// number of entries; `inside` counts the pieces that begin inside a
// leading word, whose first entry's word has no status line of theirs.
uint32_t expectshardsjoin(const std::vector<std::string> &args, int n, int *inside = nullptr) {
  SCOPED_TRACE(std::to_string(n) + " shards");
  std::vector<std::string> whole = args;
  whole.insert(whole.begin(), "-s1");
  const runoutcome want = runprogram(whole, programrun);
  std::string out;
  std::string status;
  uint32_t counted = 0;
  for (int k = 1; k <= n; k++) {
    std::vector<std::string> piece = whole;
    piece.insert(piece.begin(), "--shard=" + std::to_string(k) + "/" + std::to_string(n));
    const runoutcome got = runprogram(piece, programrun);
    EXPECT_EQ(got.r.code, want.r.code) << "shard " << k;
    out += got.r.out;
    status += lineswith(got.r.err, "Current word '");
    counted += got.counted;
    if (inside != nullptr && !got.r.out.empty() &&
        lineswith(got.r.err, "Current word '" + firstword(got.r.out) + "'").empty()) {
      (*inside)++;
    }
  }
  EXPECT_TRUE(out == want.r.out) << "standard output: " << firstdifference(out, want.r.out);
  EXPECT_EQ(visible(status), visible(lineswith(want.r.err, "Current word '")));
  EXPECT_EQ(counted, want.counted);
  return want.counted;
}

// The arguments of a random case for a sharded run, its dictionary
// written into `folder`: each shard lays out its own columns, and the
// listing has no pieces, so neither is asked for; the status lines are
// asked for by expectshardsjoin().
std::vector<std::string> shardargs(const randomcase &c, const std::string &folder) {
  std::vector<std::string> args;
  for (const std::string &o : c.options) {
    const char letter = static_cast<char>(o[1] | 0x20);
    if (letter != 'p' && letter != 'l' && letter != 's') {
      args.push_back(o);
    }
  }
  writedictionary(folder, c.words);
  args.push_back("-r" + folder);
  args.push_back(c.phrase);
  return args;
}

TEST(Reference, ShardsJoinedAreTheWholeRun) {
  std::mt19937 rng(20261223);
  int withanagrams = 0;
  for (int round = 0; round < 60; round++) {
    const randomcase c = makecase(rng);
    tempdir dir;
    const std::vector<std::string> args = shardargs(c, dir.path);
    SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args));
    uint32_t found = 0;
    for (const int n : {1, 2, 3, 7, 40}) {
      found = expectshardsjoin(args, n);
    }
    withanagrams += found > 0 ? 1 : 0;
  }
  EXPECT_GT(withanagrams, 30);
  // Hundreds to hundreds of thousands of anagrams, past one output block.
  const std::vector<std::vector<std::string>> english = {
      {"dormitory"}, {"-d", "-x3", "parliament"}, {"-bsilent", "enlistment"}, {"-i1", "-fi", "-fw3", "stationery"},
      {"-x4", "internationalization"}};
  for (const std::vector<std::string> &e : english) {
    std::vector<std::string> args = e;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    for (const int n : {3, 64}) {
      expectshardsjoin(args, n);
    }
  }
}

// Pieces cut inside a leading word, between its second words: under word
// limits, where the estimate of the work follows the limits; with no kept
// states, so that short phrases have leading words walked word by word
// below them; with -j, whose workers search the whole leading words
// between a piece's ends.
TEST(Reference, ShardsCutBelowLeadingWordsJoinToo) {
  const int saved = DEEPKEEPLETTERS;
  DEEPKEEPLETTERS = 0;
  std::mt19937 rng(20261225);
  int inside = 0;
  for (int round = 0; round < 12; round++) {
    const randomcase c = makecase(rng, true);
    tempdir dir;
    const std::vector<std::string> args = shardargs(c, dir.path);
    SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args));
    for (const int n : {3, 16}) {
      expectshardsjoin(args, n, &inside);
    }
  }
  DEEPKEEPLETTERS = saved;
  EXPECT_GT(inside, 10);
  int english = 0;
  const std::vector<std::vector<std::string>> limited = {
      {"-a20", "-x4", "tobeornottobethatisthequestion"}, {"-j3", "-a20", "-x4", "tobeornottobethatisthequestion"},
      {"-w3", "-x4", "theeyesoftheworld"}, {"-j2", "-i1", "-x3", "-d", "theeyesoftheworld"}};
  for (const std::vector<std::string> &e : limited) {
    std::vector<std::string> args = e;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    for (const int n : {5, 40}) {
      expectshardsjoin(args, n, &english);
    }
  }
  EXPECT_GT(english, 10);
}

TEST(Reference, WordLimitsOnLongerPhrases) {
  // Phrases long enough for levels that are neither kept nor short, under
  // -x, -w and -i with any mix of the other options; once with the kept
  // states as they are, once with none, so that every level prunes under
  // the limits by its latest lead.
  for (const int keepletters : {9, 0}) {
    SCOPED_TRACE("states kept up to " + std::to_string(keepletters) + " letters");
    const int saved = DEEPKEEPLETTERS;
    DEEPKEEPLETTERS = keepletters;
    std::mt19937 rng(31337);
    int withanagrams = 0;
    for (int round = 0; round < 120; round++) {
      const randomcase c = makecase(rng, true);
      tempdir dir;
      writedictionary(dir.path, c.words);
      std::vector<std::string> args = c.options;
      args.push_back("-r" + dir.path);
      args.push_back(c.phrase);
      SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args));
      withanagrams += expectsameas(args) > 0 ? 1 : 0;
    }
    DEEPKEEPLETTERS = saved;
    EXPECT_GT(withanagrams, 50);
  }
}

TEST(Reference, WordLimitsWithAndWithoutTheFilterOfTwoWordSums) {
  // The filter of two-word sums built at the first proof that could use
  // it, and rebuilt for each new size of set; built in a table so small
  // that it is nearly all ones, or given up; and never built, so
  // that every proof is the full one.  Random phrases under -x, -w and -i,
  // every other one on worker threads, and English phrases of many
  // distinct letters, where most sets of letters are no two words.
  struct filtersetting {
    size_t bytes;
    size_t share;
  };
  const filtersetting settings[] = {{size_t{4} << 20, SIZE_MAX}, {64, SIZE_MAX}, {0, SIZE_MAX}};
  const std::vector<std::vector<std::string>> english = {
      {"-x3", "sphinxofblackquartz"},
      {"-j3", "-d", "-x3", "sphinxofblackquartz"},
      {"-i1", "-x3", "williamshakespeare"},
  };
  const size_t savedbytes = DEEPPAIRBYTES;
  const size_t savedshare = DEEPPAIRSHARE;
  for (const filtersetting &f : settings) {
    SCOPED_TRACE("filter of " + std::to_string(f.bytes) + " bytes");
    DEEPPAIRBYTES = f.bytes;
    DEEPPAIRSHARE = f.share;
    EXPECT_GT(sameasinrandomrounds(31337, 80, true), 30);
    for (const std::vector<std::string> &e : english) {
      std::vector<std::string> args = e;
      args.insert(args.begin(), english_option);
      SCOPED_TRACE(joined(args));
      expectsameas(args);
    }
  }
  DEEPPAIRBYTES = savedbytes;
  DEEPPAIRSHARE = savedshare;
}

TEST(Reference, WorkersShareOneFilterOfTwoWordSums) {
  // Word-limited English phrases whose filter of two-word sums is built
  // in many parts: at -j4 and -j8 the workers take parts of one build at
  // once, each on a sheet of its own put into the filter at the end, and
  // build it again for each new size while the others read the one
  // before; in a table of 512 bytes the sheets fill it past its room, and
  // it is given up.  Each must write what one thread writes.
  struct filtersetting {
    size_t bytes;
    size_t share;
  };
  const filtersetting settings[] = {{size_t{4} << 20, SIZE_MAX}, {512, SIZE_MAX}, {size_t{4} << 20, 32}};
  const std::vector<std::vector<std::string>> english = {{"-x5", "thequickbrownfoxjumps"},
                                                         {"-d", "-x5", "thequickbrownfoxjumps"},
                                                         {"-a12", "-x3", "williamshakespeare"}};
  const size_t savedbytes = DEEPPAIRBYTES;
  const size_t savedshare = DEEPPAIRSHARE;
  for (const std::vector<std::string> &e : english) {
    std::vector<std::string> args = e;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    const runoutcome want = runprogram(args, programrun);
    ASSERT_EQ(want.r.code, 0);
    ASSERT_GT(want.counted, 100u);
    for (const filtersetting &f : settings) {
      SCOPED_TRACE("filter of " + std::to_string(f.bytes) + " bytes, built after 1/" + std::to_string(f.share) +
                   " of the pairs");
      DEEPPAIRBYTES = f.bytes;
      DEEPPAIRSHARE = f.share;
      for (const char *j : {"-j4", "-j8"}) {
        std::vector<std::string> more = args;
        more.insert(more.begin() + 1, j);
        SCOPED_TRACE(j);
        expectsameoutcome(runprogram(more, programrun), want);
      }
    }
    DEEPPAIRBYTES = savedbytes;
    DEEPPAIRSHARE = savedshare;
  }
}

TEST(Reference, LevelsWithAndWithoutTheHoldersOfTheirRarestLetter) {
  // A level that is walked keeps the holders of its rarest letter with the
  // latest lead of what each leaves, passes over the words that no holder
  // can complete and stops at its latest lead.  With room for them all;
  // with room for three, so that most levels find too many or none left
  // and do without; and with none.  Each with the kept states as they are
  // and with none, where every level is walked: random phrases with and
  // without limits, every other one on worker threads; and English phrases
  // of many distinct letters.
  const std::vector<std::vector<std::string>> english = {
      {"-m2", "howvexinglyquick"},
      {"-d", "-m2", "howvexinglyquick"},
      {"-x4", "sphinxofblackquartz"},
      {"-j3", "-w2", "-x4", "sphinxofblackquartz"},
      {"-d", "-x5", "thequickbrownfox"},
      {"-i1", "-x4", "packmyboxwithfive"},
  };
  const size_t saved = DEEPHOLDERS;
  const int savedkeep = DEEPKEEPLETTERS;
  for (const size_t room : {size_t{4096}, size_t{3}, size_t{0}}) {
    for (const int keepletters : {9, 0}) {
      SCOPED_TRACE("room for " + std::to_string(room) + " holders, states kept up to " +
                   std::to_string(keepletters) + " letters");
      DEEPHOLDERS = room;
      DEEPKEEPLETTERS = keepletters;
      EXPECT_GT(sameasinrandomrounds(2718, 20, true), 6);
      EXPECT_GT(sameasinrandomrounds(2719, 20, false), 6);
      // The English phrases reach walked levels of many letters with the
      // kept states as they are.
      for (const std::vector<std::string> &e : keepletters == 0 ? std::vector<std::vector<std::string>>{} : english) {
        std::vector<std::string> args = e;
        args.insert(args.begin(), english_option);
        SCOPED_TRACE(joined(args));
        EXPECT_GT(expectsameas(args), 0u);
      }
    }
  }
  DEEPHOLDERS = saved;
  DEEPKEEPLETTERS = savedkeep;
}

// A random case with words longer than six letters too: the phrase grows
// to 7 to 18 letters, and the dictionary gains words of 7 to 12 letters,
// half of them drawn from the phrase's own letters so that they fit; -a
// mostly lets them in.  A phrase of 14 letters or more also gets two long
// words that make it up, so that a long word stands below the outermost
// one; its runs have at most three words, which keeps them small.
randomcase makelongcase(std::mt19937 &rng) {
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  randomcase c = makecase(rng);
  std::string letters;
  for (const char ch : c.phrase) {
    letters += static_cast<char>(ch >= 'a' ? ch - 'a' + 'A' : ch);
  }
  for (int k = pick(7, 18) - static_cast<int>(c.phrase.size()); k > 0; k--) {
    const char ch = letters[static_cast<size_t>(pick(0, static_cast<int>(letters.size()) - 1))];
    c.phrase += ch;
    letters += ch;
  }
  if (letters.size() >= 14) {
    std::string pool = letters;
    std::shuffle(pool.begin(), pool.end(), rng);
    const size_t cut = static_cast<size_t>(pick(7, static_cast<int>(letters.size()) - 7));
    c.words.push_back(pool.substr(0, cut));
    c.words.push_back(pool.substr(cut));
  }
  for (int k = pick(2, 12); k > 0; k--) {
    const int len = pick(7, 12);
    std::string w;
    if (pick(0, 1) == 0 && len <= static_cast<int>(letters.size())) {
      std::string pool = letters;
      std::shuffle(pool.begin(), pool.end(), rng);
      w = pool.substr(0, static_cast<size_t>(len));
    } else {
      for (int m = 0; m < len; m++) {
        w += letters[static_cast<size_t>(pick(0, static_cast<int>(letters.size()) - 1))];
      }
    }
    c.words.push_back(pick(0, 3) == 0 ? "*" + w : w);
  }
  // The echo of the short cases is enough: through unbuffered stderr the
  // straightforward search's copy costs a write a character.
  std::erase_if(c.options, [](const std::string &o) { return o.rfind("-a", 0) == 0 || o == "-e"; });
  if (letters.size() > 12) {
    std::erase_if(c.options, [](const std::string &o) { return o.rfind("-x", 0) == 0 || o.rfind("-w", 0) == 0; });
    c.options.push_back("-x" + std::to_string(pick(2, 3)));
    if (pick(0, 2) == 0) {
      c.options.push_back("-w2");
    }
  }
  const int a = pick(0, 9);
  if (a < 8) {
    c.options.push_back("-a" + std::to_string(pick(7, 12)));
  } else if (a == 8) {
    c.options.push_back("-a20");
  }
  return c;
}

// The same comparison with words of up to twelve letters: every stream
// of the whole run, the loading of the longer files and the status lines
// of their leading words included.
TEST(Reference, RandomDictionariesWithLongerWords) {
  std::mt19937 rng(20261223);
  int withanagrams = 0;
  int withlong = 0;
  for (int round = 0; round < 300; round++) {
    withanagrams += expectsamefor(round, makelongcase(rng)) > 0 ? 1 : 0;
    withlong += MAX_WORD_LEN > 6 ? 1 : 0;
  }
  EXPECT_GT(withanagrams, 150);
  // Most rounds must have loaded candidates longer than six letters.
  EXPECT_GT(withlong, 150);
}

// The words of an entry line: its blank-separated parts, less the marks.
std::vector<std::string> linewords(const std::string &line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t blank = line.find(' ', at);
    const std::string part = line.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
    if (!part.empty() && part.find_first_of("*+") == std::string::npos) {
      words.push_back(part);
    }
    at = blank == std::string::npos ? line.size() : blank + 1;
  }
  return words;
}

// The lines of `out` whose words hold every word of `given`, each as often
// as it is there.
std::string lineswith(const std::string &out, const std::vector<std::string> &given) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    const size_t nl = out.find('\n', at);
    const size_t end = nl == std::string::npos ? out.size() : nl + 1;
    const std::string line = out.substr(at, end - at);
    std::vector<std::string> words = linewords(line);
    bool all = true;
    for (const std::string &g : given) {
      const auto found = std::find(words.begin(), words.end(), g);
      if (found == words.end()) {
        all = false;
        break;
      }
      words.erase(found);
    }
    if (all) {
      kept += line;
    }
    at = end;
  }
  return kept;
}

// The number an option such as "-m3" sets, or `otherwise`.
int optionvalue(const std::vector<std::string> &options, const std::string &name, int otherwise) {
  for (const std::string &o : options) {
    if (o.size() > name.size() && o.compare(0, name.size(), name) == 0) {
      otherwise = std::atoi(o.c_str() + name.size());
    }
  }
  return otherwise;
}

// True when `word` fits in the letters of `phrase` (upper case) left by
// `taken`.
bool fitsleft(const std::string &word, const std::string &phrase, const std::vector<std::string> &taken) {
  int left[26] = {};
  for (const char c : phrase) {
    left[c - 'A']++;
  }
  for (const std::string &t : taken) {
    for (const char c : t) {
      left[c - 'A']--;
    }
  }
  for (const char c : word) {
    if (--left[c - 'A'] < 0) {
      return false;
    }
  }
  return true;
}

// -u against the run without it: the same entries, those that hold the
// given words, in the same order and with the same marks.  The reference
// keeps exactly those entries at its printlist(), before any layout, so
// its output is the one to match byte for byte in every layout; without
// columns every entry is a line, and the lines of the program's own run
// without -u that hold the words must be the same bytes too.
TEST(Reference, GivenWordsKeepTheEntriesThatHoldThem) {
  std::mt19937 rng(1212);
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  int withanagrams = 0;
  int bylines = 0;
  for (int round = 0; round < 300; round++) {
    randomcase c = makecase(rng);
    // A begin word and the listing mean other things with -u.
    std::erase_if(c.options, [](const std::string &o) { return o.rfind("-b", 0) == 0 || o == "-l"; });
    std::string phrase;
    for (const char ch : c.phrase) {
      phrase += static_cast<char>(ch >= 'a' ? ch - 'a' + 'A' : ch);
    }
    const int shortest = optionvalue(c.options, "-m", 1);
    const int longest = optionvalue(c.options, "-a", 6);
    const bool nodupes = std::find(c.options.begin(), c.options.end(), "-d") != c.options.end();
    // Candidates of the phrase that the dictionary holds once: a word
    // stored twice is two candidates of the run without -u.
    std::vector<std::string> usable;
    for (std::string w : c.words) {
      if (w[0] == '*') {
        w.erase(0, 1);
      }
      const auto copies = std::count_if(c.words.begin(), c.words.end(), [&](const std::string &v) {
        return v == w || v == "*" + w;
      });
      if (copies == 1 && static_cast<int>(w.size()) >= shortest && static_cast<int>(w.size()) <= longest &&
          fitsleft(w, phrase, {})) {
        usable.push_back(w);
      }
    }
    if (usable.empty()) {
      continue;
    }
    tempdir dir;
    writedictionary(dir.path, c.words);
    std::vector<std::string> plain = {"-r" + dir.path};
    for (const std::string &o : c.options) {
      plain.push_back(o);
    }
    std::vector<std::string> given;
    for (int k = pick(1, 3); k > 0; k--) {
      const std::string &w = usable[static_cast<size_t>(pick(0, static_cast<int>(usable.size()) - 1))];
      if (fitsleft(w, phrase, given) && !(nodupes && std::find(given.begin(), given.end(), w) != given.end())) {
        given.push_back(w);
      }
    }
    std::vector<std::string> args = plain;
    for (const std::string &g : given) {
      args.push_back("-u" + g);
    }
    args.push_back(c.phrase);
    plain.push_back(c.phrase);
    SCOPED_TRACE("round " + std::to_string(round) + ":" + joined(args));
    const runoutcome got = runprogram(args, programrun);
    const runoutcome want = runprogram(args, referencerun);
    if (got.r.code == 255) {
      // Refused as the run without -u is (the length test), or the letters
      // the given words leave have no split into usable lengths.
      const std::string sorry = "Sorry, too few candidate words found to generate any anagrams.\n";
      EXPECT_TRUE(got.r.err == want.r.err ||
                  (got.r.err.size() > sorry.size() && got.r.err.substr(got.r.err.size() - sorry.size()) == sorry))
          << visible(got.r.err);
      EXPECT_EQ(want.r.out, "");
      continue;
    }
    EXPECT_EQ(got.r.code, want.r.code);
    EXPECT_TRUE(got.r.out == want.r.out) << "standard output: " << firstdifference(got.r.out, want.r.out);
    EXPECT_EQ(got.counted, want.counted);
    const bool columns = std::any_of(c.options.begin(), c.options.end(), [](const std::string &o) {
      return o.rfind("-pw", 0) == 0 || o.rfind("-pn", 0) == 0 || o.rfind("-pp", 0) == 0;
    });
    if (!columns) {
      const runoutcome full = runprogram(plain, programrun);
      const std::string kept = lineswith(full.r.out, given);
      EXPECT_TRUE(got.r.out == kept) << "against the run without -u: " << firstdifference(got.r.out, kept);
      bylines++;
    }
    withanagrams += want.counted > 0 ? 1 : 0;
  }
  // Most rounds must find anagrams, and many must be compared line by line.
  EXPECT_GT(withanagrams, 100);
  EXPECT_GT(bylines, 100);
}

// A candidate store set up by hand, as tests and fuzzers may have it:
// words longer or shorter than the limits, and words that do not fit the
// phrase, which the loader never keeps.
struct handmade {
  std::string phrase;
  std::vector<std::string> words; // per length in this order
  int16_t minlen;
  int16_t maxlen;
  int16_t nodupes;
  int16_t maxwords;
  int16_t status;
};

captured searchhandmade(const handmade &h, void (*search)(int32_t, int16_t)) {
  resetall();
  resetreference();
  static std::string phrase;
  phrase = h.phrase;
  MIN_WORD_LEN = h.minlen;
  MAX_WORD_LEN = h.maxlen;
  NO_DUPES = h.nodupes;
  MIN_WORDS = 1;
  MAX_WORDS = h.maxwords;
  STATUS = h.status;
  setphrase(phrase.data());
  setupwordstack();
  for (int16_t len = 1; len <= 6; len++) {
    std::vector<std::string> mine;
    for (const std::string &w : h.words) {
      if (w.size() == static_cast<size_t>(len)) {
        mine.push_back(w);
      }
    }
    COUNTS[len] = static_cast<int32_t>(mine.size());
    WORDS[len] = static_cast<char *>(std::calloc(mine.size() + 1, static_cast<size_t>(len) + 1));
    for (size_t j = 0; j < mine.size(); j++) {
      std::memcpy(WORDS[len] + j * static_cast<size_t>(len + 1), mine[j].data(), mine[j].size());
    }
  }
  return capture([&] {
    int32_t index = 0;
    int16_t endlen = 0;
    computerangetable();
    computebegin(nullptr, &STARTLEN, &index, &endlen);
    search(index, endlen);
  });
}

TEST(Reference, HandMadeStores) {
  std::mt19937 rng(777);
  const auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  int withanagrams = 0;
  for (int round = 0; round < 200; round++) {
    handmade h;
    const std::string alphabet = "AEST";
    for (int k = pick(3, 9); k > 0; k--) {
      h.phrase += alphabet[static_cast<size_t>(pick(0, 3))];
    }
    // Some words hold an R, which no phrase has.
    for (int k = pick(8, 40); k > 0; k--) {
      std::string w;
      for (int m = pick(1, 6); m > 0; m--) {
        w += "AESTR"[pick(0, pick(0, 9) == 0 ? 4 : 3)];
      }
      h.words.push_back(w);
    }
    h.minlen = static_cast<int16_t>(pick(1, 2));
    h.maxlen = static_cast<int16_t>(pick(h.minlen, 6));
    h.nodupes = static_cast<int16_t>(pick(0, 1));
    h.maxwords = static_cast<int16_t>(pick(0, 2) == 0 ? pick(1, 3) : 32767);
    h.status = static_cast<int16_t>(pick(0, 3));
    std::string words;
    for (const std::string &w : h.words) {
      words += " " + w;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + h.phrase + " -m" + std::to_string(h.minlen) + " -a" +
                 std::to_string(h.maxlen) + " -d" + std::to_string(h.nodupes) + " -x" + std::to_string(h.maxwords) +
                 " -s" + std::to_string(h.status) + " words" + words);
    const captured got = searchhandmade(h, anagrams);
    const uint32_t counted = OUT_SO_FAR;
    const captured want = searchhandmade(h, refanagrams);
    EXPECT_EQ(got.code, want.code);
    EXPECT_TRUE(got.out == want.out) << "standard output: " << firstdifference(got.out, want.out);
    EXPECT_TRUE(got.err == want.err) << "standard error: " << firstdifference(got.err, want.err);
    EXPECT_EQ(counted, REF_OUT_SO_FAR);
    withanagrams += REF_OUT_SO_FAR > 0 ? 1 : 0;
  }
  EXPECT_GT(withanagrams, 50);
}

TEST(Reference, BenchmarkPhrasesCutShort) {
  // The phrases of bench/run.sh, which checks them whole against the
  // straightforward search; here a word count or a begin word cuts them
  // to what the straightforward search does in two seconds in all.
  const std::vector<std::vector<std::string>> cases = {
      {"-x4", "internationalization"},
      {"-x4", "-s3", "theeyesoftheworld"},
      {"-x3", "williamshakespeare"},
      {"-x3", "-s1", "mississippiriverboat"},
      {"-x3", "-s2", "conversationalists"},
      {"-x3", "-s1", "sphinxofblackquartz"},
      // Word limits with the longer words, whose lengths the pruning must
      // reckon with too.
      {"-a20", "-x3", "williamshakespeare"},
      {"-a22", "-w2", "-x3", "conversationalists"},
      {"-a22", "-i2", "-x3", "-s2", "mississippiriverboat"},
  };
  for (const std::vector<std::string> &c : cases) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    expectsameas(args);
  }
}

// One anagram of 16,384 words, an entry of 32,768 characters, laid out in
// columns and echoed: both must end its line.
TEST(Reference, EntryLongerThan32767CharactersInColumns) {
  tempdir dir;
  writedictionary(dir.path, {"A"});
  EXPECT_EQ(1u, expectsameas({"-r" + dir.path, "-pw10", "-pn4", "-e", std::string(16384, 'a')}));
}

// The search's memory limits for one scope, put back at its end.
struct searchlimits {
  size_t listbytes;
  size_t choices;
  int keepletters;
  size_t textbytes = size_t{32} << 20;
  size_t stateslots = size_t{1} << 16;
};

struct limitscope {
  searchlimits saved{DEEPLISTBYTES, DEEPCHOICES, DEEPKEEPLETTERS, DEEPTEXTBYTES, DEEPSTATESLOTS};
  explicit limitscope(const searchlimits &l) {
    DEEPLISTBYTES = l.listbytes;
    DEEPCHOICES = l.choices;
    DEEPKEEPLETTERS = l.keepletters;
    DEEPTEXTBYTES = l.textbytes;
    DEEPSTATESLOTS = l.stateslots;
  }
  ~limitscope() {
    DEEPLISTBYTES = saved.listbytes;
    DEEPCHOICES = saved.choices;
    DEEPKEEPLETTERS = saved.keepletters;
    DEEPTEXTBYTES = saved.textbytes;
    DEEPSTATESLOTS = saved.stateslots;
  }
  limitscope(const limitscope &) = delete;
  limitscope &operator=(const limitscope &) = delete;
};

TEST(Reference, EveryWayRoundAFullStore) {
  // No kept states at all; every state kept, with room for a few choices
  // only; lists that fit a few levels; hardly anything fits anywhere; no
  // room for lists at all; no room for the text of kept states' lines, and
  // room for the lines of a few small states only; a table of kept states
  // that may not grow, and one that fills at once.
  const searchlimits limits[] = {
      {size_t{8} << 20, size_t{1} << 19, 0},
      {size_t{8} << 20, 24, 30},
      {4096, size_t{1} << 19, 5},
      {256, 1, 30},
      {0, size_t{1} << 19, 9},
      {size_t{8} << 20, size_t{1} << 19, 9, 0},
      {size_t{8} << 20, size_t{1} << 19, 30, 600},
      {size_t{8} << 20, size_t{1} << 19, 9, size_t{32} << 20, 0},
      {size_t{8} << 20, size_t{1} << 19, 30, size_t{32} << 20, 4},
  };
  const std::vector<std::vector<std::string>> english = {
      {"-s3", "teaspoons"}, {"-d", "-x3", "parliament"}, {"-fi", "-pw12", "-pn3", "-e", "stationery"},
      {"-j3", "-s3", "teaspoons"}, {"-j4", "-d", "-x3", "parliament"}};
  for (const searchlimits &l : limits) {
    SCOPED_TRACE("lists " + std::to_string(l.listbytes) + " bytes, " + std::to_string(l.choices) +
                 " choices, states kept up to " + std::to_string(l.keepletters) + " letters, " +
                 std::to_string(l.textbytes) + " bytes of their lines, " + std::to_string(l.stateslots) +
                 " slots for them");
    const limitscope scope(l);
    sameasinrandomrounds(4242, 40, false);
    for (const std::vector<std::string> &c : english) {
      std::vector<std::string> args = c;
      args.insert(args.begin(), english_option);
      SCOPED_TRACE(joined(args));
      expectsameas(args);
    }
  }
}

// The one store of kept states and latest leads that the workers share,
// at -j2 and -j8, against one thread with the store as it always is: as
// it is; with states of every size kept, so that workers build and
// publish many large ones at once, often the same ones; with room for so
// few choices that the workers fill it together and most states take the
// slow way; with room for the lines of a few states only, which each
// worker builds for itself; and with the least table of states.  One
// thread under the same limits too.
TEST(Reference, WorkersShareOneStoreUnderEveryLimit) {
  const searchlimits limits[] = {
      {size_t{8} << 20, size_t{1} << 19, 9},
      {size_t{8} << 20, size_t{1} << 19, 30},
      {size_t{8} << 20, 64, 30},
      {size_t{8} << 20, size_t{1} << 19, 30, 600},
      {size_t{8} << 20, size_t{1} << 19, 9, size_t{32} << 20, 0},
  };
  const std::vector<std::vector<std::string>> english = {
      {"-s3", "theeyesoftheworld"}, {"-x4", "-s2", "conversationalists"}, {"-a20", "-x5", "tobeornottobethatisthequestion"}};
  for (const std::vector<std::string> &e : english) {
    std::vector<std::string> args = e;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    const runoutcome want = runprogram(args, programrun);
    ASSERT_EQ(want.r.code, 0);
    ASSERT_GT(want.counted, 100000u);
    for (const searchlimits &l : limits) {
      SCOPED_TRACE(std::to_string(l.choices) + " choices, states kept up to " + std::to_string(l.keepletters) +
                   " letters, " + std::to_string(l.textbytes) + " bytes of their lines, " +
                   std::to_string(l.stateslots) + " slots for them");
      const limitscope scope(l);
      for (const char *j : {"-j1", "-j2", "-j8"}) {
        std::vector<std::string> more = args;
        more.insert(more.begin() + 1, j);
        SCOPED_TRACE(j);
        expectsameoutcome(runprogram(more, programrun), want);
      }
    }
  }
}

TEST(Reference, KeptStatesWithLongLines) {
  // States of up to 30 letters kept, so that the lines of one hold up to
  // 30 words of one letter, longer than the records they are copied in;
  // with room for their text, with room for a few lines, and with none.
  for (const size_t textbytes : {size_t{32} << 20, size_t{900}, size_t{0}}) {
    const limitscope scope({size_t{8} << 20, size_t{1} << 19, 30, textbytes});
    SCOPED_TRACE(std::to_string(textbytes) + " bytes of lines");
    tempdir dir;
    writedictionary(dir.path, {"A", "B", "AB", "BA", "ABA", "BAB", "C", "AC"});
    for (const std::string &phrase : {std::string("ababababababababababab"), std::string("aaaaaaaaaaaaaaaaaaabcc")}) {
      SCOPED_TRACE(phrase);
      expectsameas({"-r" + dir.path, phrase});
      expectsameas({"-r" + dir.path, "-d", phrase});
    }
  }
}

TEST(Reference, LongPhrasesWithWordLimits) {
  // The phrases that a word limit is for, with the shorter words left out
  // (-m) so that the straightforward search gets through them in a few
  // seconds in all; with -d, the marks, columns, a begin word and a lower
  // bound.
  const std::vector<std::vector<std::string>> cases = {
      {"-m5", "-x4", "allthatglittersisnotgold"},
      {"-m5", "-x4", "-d", "-pw26", "-pn3", "allthatglittersisnotgold"},
      {"-m4", "-x4", "-fw3", "-fx4", "astitchintimesavesnine"},
      {"-m4", "-w4", "-x4", "-d", "-binsane", "astitchintimesavesnine"},
      {"-m6", "-x5", "-s1", "tobeornottobethatisthequestion"},
      {"-m6", "-x5", "-i5", "-fi", "-bbonito", "tobeornottobethatisthequestion"},
      {"-m5", "-w5", "-x5", "-i3", "-e", "-bboyish", "beautyisintheeyeofthebeholder"},
  };
  for (const std::vector<std::string> &c : cases) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    EXPECT_GT(expectsameas(args), 0u);
  }
}

TEST(Reference, EnglishDictionaryWithEachOption) {
  // Phrases with hundreds to tens of thousands of anagrams, the larger
  // ones past the size of one output block.
  const std::vector<std::vector<std::string>> cases = {
      {"listen"},
      {"dormitory"},
      {"-s3", "teaspoons"},
      {"-d", "-s2", "teaspoons"},
      {"-x3", "-s1", "measuring"},
      {"-w3", "-x4", "measuring"},
      {"-bsilent", "-s3", "enlistment"},
      {"-bzzz", "-s1", "enlistment"},
      {"-m3", "-fw3", "-fx4", "conversation"},
      {"-i1", "-fi", "-s3", "parliament"},
      {"-fi", "-pp72", "-e", "parliament"},
      {"-pw20", "-pn4", "-fx2", "astronomer"},
      {"-e", "-s1", "-pw9", "-pn3", "decimal"},
      {"-pp100", "-pn30", "listen"}, // the layout after loading makes it 33 columns
      {"-l", "-pp60", "parliament"},
      {"-m2", "-a5", "punishments"},
      {"-d", "-w2", "-i2", "-fi", "-fw3", "stationery"},
      {"desperation"},
      {"-x4", "internationalization"},
  };
  for (const std::vector<std::string> &c : cases) {
    std::vector<std::string> args = c;
    args.insert(args.begin(), english_option);
    SCOPED_TRACE(joined(args));
    expectsameas(args);
  }
}

// The ? key answered below the outermost word, where the search works on
// lists of its own: it must show the words really placed and the word
// really tried, a path of the search order that the phrase's letters allow.
TEST(Reference, QuestionMarkBelowTheOutermostWordShowsARealPath) {
  tempdir dir;
  writedictionary(dir.path, shortwords());
  const std::string letters = "ABCD";
  const std::string outfile = dir.file("out.txt");
  ptyrun run;
  // Each of its outermost words leads millions of anagrams.  A word limit
  // that leaves out only the anagrams of sixteen one-letter words keeps
  // the walk choice by choice: the ready-made lines of a plain run would
  // reach the 64 MB that guards the disk before three questions are
  // answered.
  ptystartwordloom(run, {"-s1", "-x15", "aabbccddaabbccdd"}, dir.path, outfile);
  ASSERT_TRUE(ptyexpect(run, onterminal("Current word '"))) << visible(run.output);
  // Well into the search: a block of anagrams has gone out.
  struct stat st {};
  for (int k = 0; k < 20000 && (stat(outfile.c_str(), &st) != 0 || st.st_size < (1 << 20)); k++) {
    usleep(1000);
  }
  ASSERT_GE(st.st_size, 1 << 20);
  for (int ask = 0; ask < 3; ask++) {
    SCOPED_TRACE("question " + std::to_string(ask));
    // The outermost word is the one of the last status line before.
    const questionanswer answer = askquestion(run);
    ASSERT_TRUE(answer.fault.empty()) << answer.fault;
    SCOPED_TRACE("path '" + answer.shown + "' under '" + answer.outermost + "'");
    const std::vector<std::string> &placed = answer.words;
    ASSERT_GE(placed.size(), 2u);
    EXPECT_EQ(placed[0], answer.outermost);
    int used[4] = {};
    for (size_t k = 0; k < placed.size(); k++) {
      const std::string &w = placed[k];
      ASSERT_TRUE(w.size() >= 1 && w.size() <= 3 && w.find_first_not_of(letters) == std::string::npos) << w;
      for (const char c : w) {
        used[c - 'A']++;
      }
      // Longer words first, and within a length in the order of the store.
      if (k > 0) {
        const std::string &before = placed[k - 1];
        EXPECT_TRUE(before.size() > w.size() || (before.size() == w.size() && before <= w)) << before << " " << w;
      }
    }
    for (const int n : used) {
      EXPECT_LE(n, 4);
    }
  }
  ptysend(run, "q");
  EXPECT_TRUE(ptyexpect(run, onterminal("Quitting...\n"))) << visible(run.output.substr(run.seen));
  EXPECT_EQ(0, ptyfinish(run));
}

} // namespace
