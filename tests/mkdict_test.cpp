#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support.h"
#include "version.h"

namespace {

struct mkdictrun {
  int status; // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// Limits the child may run under, to make a write fail part-way.
struct childlimits {
  long filesize = -1;      // RLIMIT_FSIZE in bytes, or -1 for none
  bool ignorexfsz = false; // a write past the limit fails with EFBIG
};

// Runs the built wordloom-mkdict with `args`, `input` on standard input;
// standard output and standard error go to files so that neither can
// block the other.
mkdictrun runmkdict(const std::vector<std::string> &args, const std::string &input = "",
                    const childlimits &limits = {}) {
  const tempdir io;
  writebytes(io.file("in"), std::vector<uint8_t>(input.begin(), input.end()));
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen(io.file("in").c_str(), "r", stdin) == nullptr ||
        std::freopen(io.file("out").c_str(), "w", stdout) == nullptr ||
        std::freopen(io.file("err").c_str(), "w", stderr) == nullptr) {
      _exit(127);
    }
    if (limits.filesize >= 0) {
      const rlimit rl{static_cast<rlim_t>(limits.filesize), static_cast<rlim_t>(limits.filesize)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    signal(SIGXFSZ, limits.ignorexfsz ? SIG_IGN : SIG_DFL);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(WORDLOOM_MKDICT));
    for (const std::string &a : args) {
      argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(WORDLOOM_MKDICT, argv.data());
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), readtext(io.file("out")),
          readtext(io.file("err"))};
}

void writetext(const std::string &path, const std::string &text) {
  writebytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Every word of every file of `dir`, as --dump prints them, by length.
std::string dumpall(const std::string &dir) {
  std::string all;
  for (int len = 1; len <= 6; len++) {
    const mkdictrun r = runmkdict({"--dump", dir + "/" + std::to_string(len) + ".cmp"});
    EXPECT_EQ(r.status, 0) << len << ".cmp: " << r.err;
    all += r.out;
  }
  return all;
}

std::vector<std::string> filenames(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string> &names) {
  std::string r;
  for (const std::string &n : names) {
    r += n + " ";
  }
  return r;
}

} // namespace

// The whole path of a user's list: junk and too-long lines counted and
// skipped, case folded, duplicates gone, marks kept from any list, and the
// dump giving back exactly the sorted words with their marks.
TEST(Mkdict, CompilesListsAndDumpsThemBack) {
  const tempdir t;
  writetext(t.file("a.txt"), "# a comment\n"
                             "Cat\n"
                             "\n"
                             "cow\n"
                             "*cot\n"
                             "CAT\n"
                             "  dog \r\n"
                             "strawberry\n"
                             "ice cream\n"
                             "r2d2\n"
                             "don't\n"
                             "*\n"
                             "a\n"
                             "zebra\n"
                             "zebras\n");
  // Standard input as a second list: it marks a word the first left
  // unmarked, and repeats one.
  const mkdictrun r = runmkdict({"-o", t.file("dict"), t.file("a.txt"), "-"}, "*Zebra\ncow\nabcdefg\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(visible(dumpall(t.file("dict"))), visible("A\n"
                                                      "CAT\n"
                                                      "*COT\n"
                                                      "COW\n"
                                                      "DOG\n"
                                                      "*ZEBRA\n"
                                                      "ZEBRAS\n"));
  // The table: words, marks and the real size of each file.
  const auto size = [&](int len) {
    return std::to_string(std::filesystem::file_size(t.file("dict/" + std::to_string(len) + ".cmp")));
  };
  for (const auto &[len, words, marked] : std::vector<std::tuple<int, int, int>>{
           {1, 1, 0}, {2, 0, 0}, {3, 4, 1}, {4, 0, 0}, {5, 1, 1}, {6, 1, 0}}) {
    char line[128];
    std::snprintf(line, sizeof line, "%6d %8d %8d %8s  %s/%d.cmp\n", len, words, marked, size(len).c_str(),
                  t.file("dict").c_str(), len);
    EXPECT_NE(r.out.find(line), std::string::npos) << "no line " << visible(line) << " in\n" << r.out;
  }
  EXPECT_NE(r.out.find(" total        7        2 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("skipped lines: 2 too long, 4 not letters\n"), std::string::npos) << r.out;

  // A dump is a list again: compiling it gives the same files, which is
  // how a user edits a dictionary.
  writetext(t.file("back.txt"), dumpall(t.file("dict")));
  ASSERT_EQ(runmkdict({"-o", t.file("again"), t.file("back.txt")}).status, 0);
  for (int len = 1; len <= 6; len++) {
    const std::string name = std::to_string(len) + ".cmp";
    EXPECT_EQ(readtext(t.file("again") + "/" + name), readtext(t.file("dict") + "/" + name)) << name;
  }
}

TEST(Mkdict, FoldsLatinLettersToAtoZ) {
  struct foldcase {
    const char *line;
    const char *word; // "" when the line is skipped
  };
  const std::vector<foldcase> cases = {
      {"façade", "FACADE"},
      {"Naïve", "NAIVE"},
      {"fuß", "FUSS"},
      {"Æsir", "AESIR"},
      {"œuvre", "OEUVRE"},
      {"Þór", "THOR"},
      {"Łódź", "LODZ"},
      {"Ĳs", "IJS"},
      {"Việt", "VIET"},
      {"ǅep", "DZEP"},
      {"şi", "SI"},
      {"e\xcc\x81te\xcc\x81", "ETE"}, // decomposed: e and a combining acute
      {"Straße", ""},                 // STRASSE: seven letters
      {"Ångström", ""},               // too long as well
      {"Əli", ""},                    // schwa has no spelling in A to Z
      {"caf\xe9", ""},                // Latin-1, not UTF-8
      {"\xc3\xa9", "E"},
      {"\xc1\x81", ""}, // overlong form of "A"
      {"ab\xc3", ""},   // sequence cut off
      {"\xcc\x81", ""}, // an accent over nothing
  };
  std::string list;
  for (const foldcase &c : cases) {
    list += std::string(c.line) + "\n";
  }
  const tempdir t;
  writetext(t.file("list.txt"), list);
  const mkdictrun r = runmkdict({"-o", t.file("dict"), t.file("list.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dumped = std::string("\n") + dumpall(t.file("dict"));
  for (const foldcase &c : cases) {
    SCOPED_TRACE(visible(c.line));
    if (*c.word != '\0') {
      EXPECT_NE(dumped.find(std::string("\n") + c.word + "\n"), std::string::npos) << dumped;
    }
  }
  EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), 1 + 13) << dumped;
  EXPECT_NE(r.out.find("skipped lines: 2 too long, 5 not letters\n"), std::string::npos) << r.out;
}

TEST(Mkdict, ExcludedWordsAreLeftOutWhateverTheirCaseOrMark) {
  const tempdir t;
  writetext(t.file("words.txt"), "*cat\ncot\ncow\ndog\n");
  writetext(t.file("no1.txt"), "CAT\n");
  writetext(t.file("no2.txt"), "*Dog\nemu\n");
  const mkdictrun r =
      runmkdict({"-o", t.file("dict"), "--exclude", t.file("no1.txt"), "-x", t.file("no2.txt"), t.file("words.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(visible(dumpall(t.file("dict"))), visible("COT\nCOW\n"));
  EXPECT_NE(r.out.find("excluded words: 2\n"), std::string::npos) << r.out;
}

// Past the loader's block a long phrase could not load: 9,361 six-letter
// words are the most it holds.
TEST(Mkdict, WarnsWhenALengthIsOverTheLoadersLimit) {
  const auto sixletterwords = [](int n) {
    std::string list;
    for (int k = 0; k < n; k++) {
      std::string w = "AAAAAA";
      for (int p = 5, v = k; p >= 0; p--, v /= 26) {
        w[static_cast<size_t>(p)] = static_cast<char>('A' + v % 26);
      }
      list += w + "\n";
    }
    return list;
  };
  const tempdir t;
  const mkdictrun atlimit = runmkdict({"-o", t.file("a"), "-"}, sixletterwords(9361));
  EXPECT_EQ(atlimit.status, 0);
  EXPECT_EQ(atlimit.err, "");
  const mkdictrun over = runmkdict({"-o", t.file("b"), "-"}, sixletterwords(9362));
  EXPECT_EQ(over.status, 0) << "a warning, not an error";
  EXPECT_NE(over.err.find("warning: 6.cmp holds 9362 words, more than the 9361"), std::string::npos)
      << over.err;
}

TEST(Mkdict, FailsClearlyOnBadInput) {
  const tempdir t;
  writetext(t.file("list.txt"), "cat\n");
  writetext(t.file("afile"), "");
  std::filesystem::create_directory(t.file("folder"));
  struct failcase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  std::filesystem::create_directory(t.file("badheader"));
  writebytes(t.file("badheader/3.cmp"), {0x08, 0x00});
  writebytes(t.file("badheader/4.cmp"), {});
  const std::vector<failcase> cases = {
      {"missing list", {"-o", t.file("d1"), t.file("nosuch.txt")}, 1, "cannot open word list"},
      {"folder as list", {"-o", t.file("d2"), t.file("folder")}, 1, "cannot read word list"},
      {"folder under a file", {"-o", t.file("afile/d"), t.file("list.txt")}, 1, "cannot make folder"},
      {"file as folder", {"-o", t.file("afile"), t.file("list.txt")}, 1, "is not a folder"},
      {"bad header", {"--dump", t.file("badheader/3.cmp")}, 1, "bad header"},
      {"empty word file", {"--dump", t.file("badheader/4.cmp")}, 1, "bad header"},
      {"missing word file", {"--dump", t.file("5.cmp")}, 1, "cannot open word file"},
      {"length unknown", {"--dump", t.file("list.txt")}, 2, "--length"},
      {"length out of range", {"--dump", t.file("list.txt"), "--length", "7"}, 2, "1 to 6"},
      {"no folder", {t.file("list.txt")}, 2, "-o DIR"},
      {"no list", {"-o", t.file("d3")}, 2, "no word list"},
      {"dump and compile", {"-o", t.file("d4"), "--dump", t.file("badheader/3.cmp")}, 2, "--dump"},
      {"unknown option", {"--frobnicate"}, 2, "Usage:"},
  };
  for (const failcase &c : cases) {
    SCOPED_TRACE(c.name);
    const mkdictrun r = runmkdict(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << visible(r.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(t.file("d1"))) << "a failed run made its folder";
}

TEST(Mkdict, HelpAndVersion) {
  const mkdictrun help = runmkdict({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: wordloom-mkdict -o DIR", 0), 0u) << help.out;
  const mkdictrun version = runmkdict({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("wordloom-mkdict (WORDLOOM) ") + WORDLOOM_VERSION + "\n");
}

// A run that fails, or dies, while writing leaves every N.cmp as it was:
// the new files only get their names once all six are complete.
TEST(Mkdict, NeverLeavesAHalfWrittenDictionary) {
  const tempdir t;
  std::string list;
  for (char a = 'A'; a <= 'Z'; a++) {
    for (char b = 'A'; b <= 'Z'; b++) {
      list += std::string("QU") + a + b + "ZZ\n" + "A" + a + b + "\n";
    }
  }
  writetext(t.file("big.txt"), list);
  writetext(t.file("old.txt"), "cat\nzebra\n");
  ASSERT_EQ(runmkdict({"-o", t.file("dict"), t.file("old.txt")}).status, 0);
  const std::string before = dumpall(t.file("dict"));
  const std::vector<std::string> names = filenames(t.file("dict"));

  // 3.cmp (676 words, about 850 bytes) fits under the limit, 6.cmp (about
  // 1,700 bytes) does not.
  const mkdictrun failed = runmkdict({"-o", t.file("dict"), t.file("big.txt")}, "", {1200, true});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("cannot write '" + t.file("dict") + "/6.cmp'"), std::string::npos) << failed.err;
  EXPECT_TRUE(dumpall(t.file("dict")) == before) << "the old dictionary changed";
  EXPECT_EQ(joined(filenames(t.file("dict"))), joined(names)) << "temporary files left behind";

  const mkdictrun killed = runmkdict({"-o", t.file("dict"), t.file("big.txt")}, "", {1200, false});
  EXPECT_EQ(killed.status, 128 + SIGXFSZ);
  EXPECT_TRUE(dumpall(t.file("dict")) == before) << "the old dictionary changed";
}

TEST(Mkdict, DumpReportsDamagedFiles) {
  struct damagecase {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *out;
    const char *message; // within standard error; for an intact file, nothing at all
  };
  // The worked example CAT, *COT, COW is 00 00 20 4F 41 74 C5 6F 80.
  const std::vector<damagecase> cases = {
      {"intact", {0x00, 0x00, 0x20, 0x4F, 0x41, 0x74, 0xC5, 0x6F, 0x80}, "CAT\n*COT\nCOW\n", ""},
      {"end code cut off", {0x00, 0x00, 0x20, 0x4F, 0x41, 0x74, 0xC5, 0x6F}, "CAT\n*COT\nCOW\n", "cut short"},
      {"last letter cut off", {0x00, 0x00, 0x20, 0x4F, 0x41, 0x74, 0xC5}, "CAT\n*COT\nCO@\n", "damaged"},
      // First record with prefix count 2: nothing to take the letters from.
      {"prefix in first record", {0x00, 0x05, 0x3F, 0x80}, "@@T\n", "damaged"},
  };
  const tempdir t;
  for (const damagecase &c : cases) {
    SCOPED_TRACE(c.name);
    writebytes(t.file("3.cmp"), c.bytes);
    const mkdictrun r = runmkdict({"--dump", t.file("3.cmp")});
    EXPECT_EQ(visible(r.out), visible(c.out));
    if (*c.message == '\0') {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(visible(r.err), "");
    } else {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}
