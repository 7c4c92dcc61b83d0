#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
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

// How the child starts: limits to make a write fail part-way, and the
// streams and signals it inherits.
struct childsetup {
  long filesize = -1;                    // RLIMIT_FSIZE in bytes, or -1 for none
  bool ignorexfsz = false;               // a write past the limit fails with EFBIG
  long memory = -1;                      // RLIMIT_AS in bytes, or -1 for none
  const char *standardoutput = nullptr;  // a file for standard output, "" to close it; null: captured
  int ignoredsignal = 0;                 // a signal the child inherits as ignored, as under nohup
  bool traced = false;                   // stop before the exec for tracemkdict()
};

int statusof(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st); }

// Starts the built wordloom-mkdict with `args`, `input` on standard input;
// standard output and standard error go to files in `io`, so that neither
// can block the other.
pid_t startmkdict(const tempdir &io, const std::vector<std::string> &args, const std::string &input,
                  const childsetup &setup) {
  writebytes(io.file("in"), std::vector<uint8_t>(input.begin(), input.end()));
  writebytes(io.file("out"), {});
  writebytes(io.file("err"), {});
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = setup.standardoutput == nullptr ? io.file("out") : setup.standardoutput;
    if (std::freopen(io.file("in").c_str(), "r", stdin) == nullptr ||
        (!out.empty() && std::freopen(out.c_str(), "w", stdout) == nullptr) ||
        std::freopen(io.file("err").c_str(), "w", stderr) == nullptr) {
      _exit(127);
    }
    if (out.empty()) {
      close(1);
    }
    if (setup.filesize >= 0) {
      const rlimit rl{static_cast<rlim_t>(setup.filesize), static_cast<rlim_t>(setup.filesize)};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (setup.memory >= 0) {
      const rlimit rl{static_cast<rlim_t>(setup.memory), static_cast<rlim_t>(setup.memory)};
      setrlimit(RLIMIT_AS, &rl);
    }
    signal(SIGXFSZ, setup.ignorexfsz ? SIG_IGN : SIG_DFL);
    if (setup.ignoredsignal != 0) {
      signal(setup.ignoredsignal, SIG_IGN);
    }
    if (setup.traced) {
      // The leak checker stops the process's threads with ptrace of its
      // own at the end, which a traced process cannot allow.
      const char *const asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        _exit(126);
      }
      raise(SIGSTOP);
    }
    execcommand(WORDLOOM_MKDICT, args);
    _exit(127);
  }
  return pid;
}

mkdictrun collect(const tempdir &io, int st) {
  return {statusof(st), readtext(io.file("out")), readtext(io.file("err"))};
}

int waitfor(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return st;
}

mkdictrun runmkdict(const std::vector<std::string> &args, const std::string &input = "",
                    const childsetup &setup = {}) {
  const tempdir io;
  return collect(io, waitfor(startmkdict(io, args, input, setup)));
}

// One system call of a traced run, seen as it starts and as it returns.
struct syscallstop {
  pid_t pid;
  bool entry;        // false: the call has returned
  long nr;           // the call's number (also on return)
  uint64_t args[6];  // its arguments (also on return)
};

// A NUL-terminated string of the traced process.
std::string tracedstring(pid_t pid, uint64_t address) {
  std::string s;
  while (s.size() < 4096) {
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void *>(address + s.size()), nullptr);
    if (errno != 0) {
      break;
    }
    for (size_t k = 0; k < sizeof word; k++) {
      const char c = reinterpret_cast<const char *>(&word)[k];
      if (c == '\0') {
        return s;
      }
      s += c;
    }
  }
  return s;
}

// The new name of a rename call, or "" for any other call.
std::string renametarget(const syscallstop &call) {
  if (call.nr == SYS_rename) {
    return tracedstring(call.pid, call.args[1]);
  }
  if (call.nr == SYS_renameat || call.nr == SYS_renameat2) {
    return tracedstring(call.pid, call.args[3]);
  }
  return "";
}

// Runs mkdict under ptrace and hands every system call to `onsyscall`,
// which may change the files around the call or send a signal: a real
// failure at an exact moment, with nothing in the program to help it.
mkdictrun tracemkdict(const std::vector<std::string> &args, const std::function<void(const syscallstop &)> &onsyscall,
                      const childsetup &setup = {}) {
  const tempdir io;
  childsetup traced = setup;
  traced.traced = true;
  const pid_t pid = startmkdict(io, args, "", traced);
  int st = waitfor(pid); // the stop before the exec
  if (WIFEXITED(st)) {
    ADD_FAILURE() << "the system refused to let the test trace the program";
    return collect(io, st);
  }
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
  int deliver = 0;
  syscallstop call{pid, false, -1, {}};
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(deliver)));
    deliver = 0;
    st = waitfor(pid);
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      return collect(io, st);
    }
    if (WSTOPSIG(st) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info);
      call.entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
      if (call.entry) {
        call.nr = static_cast<long>(info.entry.nr);
        std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.args);
      }
      onsyscall(call);
    } else if (st >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      deliver = WSTOPSIG(st); // a signal for the program: pass it on
    }
  }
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
  const mkdictrun r = runmkdict({"-o", t.file("dict"), "--longest", "6", t.file("a.txt"), "-"}, "*Zebra\ncow\nabcdefg\n");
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
  const mkdictrun r = runmkdict({"-o", t.file("dict"), "--longest=6", t.file("list.txt")});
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
    std::string message;
  };
  std::filesystem::create_directory(t.file("badheader"));
  std::filesystem::create_directories(t.file("afolder/3.cmp"));
  std::filesystem::create_symlink(t.file("nowhere"), t.file("dangling"));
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
      {"folder of no word files", {"--dump", t.file("afolder/3.cmp")}, 1,
       "no word files (1.cmp to 26.cmp) in '" + t.file("afolder/3.cmp") + "'"},
      {"folder as word file", {"--dump", t.file("afolder")}, 1,
       "word file '" + t.file("afolder/3.cmp") + "' is not a regular file"},
      {"folder with a length", {"--dump", t.file("afolder"), "--length", "3"}, 2, "not with the folder"},
      {"unreadable word file", {"--dump", "/proc/self/mem", "--length", "3"}, 1,
       "cannot read word file '/proc/self/mem': Input/output error"},
      {"dangling link as folder", {"-o", t.file("dangling"), t.file("list.txt")}, 1,
       "cannot make folder '" + t.file("dangling") + "': it is a symbolic link to '" + t.file("nowhere") +
           "', which does not exist"},
      {"length unknown", {"--dump", t.file("list.txt")}, 2, "--length"},
      {"length out of range", {"--dump", t.file("list.txt"), "--length", "27"}, 2, "1 to 26"},
      {"no longest length", {"-o", t.file("d5"), "--longest", "0", t.file("list.txt")}, 2, "1 to 26, not '0'"},
      {"longest too long", {"-o", t.file("d6"), "--longest", "27", t.file("list.txt")}, 2, "1 to 26"},
      {"dump with longest", {"--dump", t.file("badheader/3.cmp"), "--longest", "6"}, 2, "--dump"},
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

// Editors on some systems start a UTF-8 file with a byte-order mark; it is
// no part of the first word.  Anywhere else U+FEFF is no letter.
TEST(Mkdict, SkipsAByteOrderMarkAtTheStartOfAList) {
  const tempdir t;
  writetext(t.file("list.txt"), "\xEF\xBB\xBF" "cat\n" "\xEF\xBB\xBF" "dog\n");
  const mkdictrun r = runmkdict({"-o", t.file("dict"), t.file("list.txt"), "-"}, "\xEF\xBB\xBF*emu\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(visible(dumpall(t.file("dict"))), visible("CAT\n*EMU\n"));
  EXPECT_NE(r.out.find("skipped lines: 0 too long, 1 not letters\n"), std::string::npos) << r.out;
}

// The rules a stock word list needs to make a dictionary like the
// English one: no entry with a capital (proper nouns, abbreviations, brand
// names), of the single letters only those given, a vowel or Y in every
// word, no Roman numerals but those that are words too, and the words of
// a second list (everyday words) marked.
TEST(Mkdict, AppliesTheDictionaryRules) {
  const tempdir t;
  writetext(t.file("words.txt"), "a\nb\ni\no\nx\n"
                                 "Paris\nparis\neBay\n\xc3\x89mile\n\xc3\xa9lan\nNASA\n"
                                 "nth\nshh\nmyth\nhymn\n"
                                 "ii\nxiv\nlxvi\nmix\nmi\nxi\niiii\nvix\nlid\ndim\ncivil\n"
                                 "cat\ndog\nzebu\n");
  // A capitalised line marks nothing either; a word not in the lists is
  // not added by being marked.
  writetext(t.file("everyday.txt"), "cat\nParis\nZebu\nshh\nyak\nmyth\n");
  const std::vector<std::string> rules = {"--no-capitals", "--single-letters", "ai", "--need-vowel",
                                          "--no-numerals=I,mi,MIX,xi", "--mark", t.file("everyday.txt")};
  std::vector<std::string> args = {"-o", t.file("dict")};
  args.insert(args.end(), rules.begin(), rules.end());
  args.push_back(t.file("words.txt"));
  const mkdictrun r = runmkdict(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(visible(dumpall(t.file("dict"))), visible("A\nI\n"
                                                      "MI\nXI\n"
                                                      "*CAT\nDIM\nDOG\nLID\nMIX\nVIX\n"
                                                      "ELAN\nHYMN\nIIII\n*MYTH\nZEBU\n"
                                                      "CIVIL\nPARIS\n"));
  EXPECT_NE(r.out.find("skipped lines: 0 too long, 0 not letters\n"
                       "skipped capitalised lines: 4\n"
                       "left out single letters: 3\n"
                       "left out words without a vowel or Y: 2\n"
                       "left out Roman numerals: 3\n"),
            std::string::npos)
      << r.out;

  // The short forms, and each rule alone.
  struct rulecase {
    std::vector<std::string> options;
    const char *words; // the words kept, by length
  };
  writetext(t.file("few.txt"), "x\no\nParis\nnth\nxiv\nmix\n");
  for (const rulecase &c : std::vector<rulecase>{
           {{}, "O\nX\nMIX\nNTH\nXIV\nPARIS\n"},
           {{"-c"}, "O\nX\nMIX\nNTH\nXIV\n"},
           {{"-s", "o"}, "O\nMIX\nNTH\nXIV\nPARIS\n"},
           {{"--single-letters="}, "MIX\nNTH\nXIV\nPARIS\n"},
           {{"-y"}, "O\nMIX\nXIV\nPARIS\n"},
           {{"-r"}, "O\nNTH\nPARIS\n"},
           {{"-rmix"}, "O\nMIX\nNTH\nPARIS\n"},
       }) {
    std::vector<std::string> a = {"-o", t.file("few")};
    a.insert(a.end(), c.options.begin(), c.options.end());
    a.push_back(t.file("few.txt"));
    SCOPED_TRACE(joined(a));
    const mkdictrun few = runmkdict(a);
    ASSERT_EQ(few.status, 0) << few.err;
    EXPECT_EQ(visible(dumpall(t.file("few"))), visible(c.words));
    if (c.options.empty()) {
      EXPECT_EQ(few.out.find("capitalised"), std::string::npos) << few.out;
      EXPECT_EQ(few.out.find("left out"), std::string::npos) << few.out;
    }
  }

  for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
           {"--single-letters", "a1"}, {"--no-numerals=MI,"}, {"--no-numerals=M2"}}) {
    std::vector<std::string> a = {"-o", t.file("bad")};
    a.insert(a.end(), bad.begin(), bad.end());
    a.push_back(t.file("few.txt"));
    SCOPED_TRACE(joined(a));
    const mkdictrun fault = runmkdict(a);
    EXPECT_EQ(fault.status, 2);
    EXPECT_NE(fault.err.find("Usage:"), std::string::npos) << fault.err;
  }
}

TEST(Mkdict, HelpAndVersion) {
  const mkdictrun help = runmkdict({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: wordloom-mkdict -o DIR", 0), 0u) << help.out;
  const mkdictrun version = runmkdict({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("wordloom-mkdict (WORDLOOM) ") + wordloom_version + "\n");
}

// Every name in `dir` and the bytes of each word file: equal states mean
// the same files under the same names, nothing left over beside them.
std::string folderstate(const std::string &dir) {
  std::string state = joined(filenames(dir)) + "\n";
  for (int len = 1; len <= longest_word; len++) {
    const std::string name = dir + "/" + std::to_string(len) + ".cmp";
    if (len > short_words && !std::filesystem::exists(name)) {
      continue;
    }
    // Sizes and hashes keep a failure's message short.
    const std::string bytes = std::filesystem::is_regular_file(name) ? readtext(name) : "";
    state += std::to_string(len) + ".cmp: " + std::to_string(bytes.size()) + " bytes, hash " +
             std::to_string(std::hash<std::string>{}(bytes)) + "\n";
  }
  return state;
}

// Two lists whose dictionaries differ in every file, 3.cmp to 6.cmp large
// enough that the write takes a while.
struct twolists {
  tempdir t;
  std::string dict = t.file("dict");
  twolists() {
    std::string big;
    for (char a = 'A'; a <= 'Z'; a++) {
      for (char b = 'A'; b <= 'Z'; b++) {
        big += std::string("QU") + a + b + "ZZ\n" + "A" + a + b + "\n";
      }
    }
    writetext(t.file("big.txt"), big + "b\nbe\nbeet\nbeets\n");
    writetext(t.file("old.txt"), "a\nat\ncat\ncats\nzebra\nzebras\n");
  }
  std::string makeold() {
    EXPECT_EQ(runmkdict({"-o", dict, t.file("old.txt")}).status, 0);
    return folderstate(dict);
  }
  std::vector<std::string> writebig() const { return {"-o", dict, t.file("big.txt")}; }
};

// A run that fails while writing leaves every N.cmp as it was, and no
// temporary beside them; SIGXFSZ is ignored, so a file-size limit is a
// failed write like any other.
TEST(Mkdict, NeverLeavesAHalfWrittenDictionary) {
  for (const bool parentignoresxfsz : {true, false}) {
    SCOPED_TRACE(parentignoresxfsz ? "SIGXFSZ ignored" : "SIGXFSZ as by default");
    twolists l;
    const std::string before = l.makeold();
    // 3.cmp (676 words, about 850 bytes) fits under the limit, 6.cmp (about
    // 1,700 bytes) does not.
    const mkdictrun r = runmkdict(l.writebig(), "", {.filesize = 1200, .ignorexfsz = parentignoresxfsz});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write '" + l.dict + "/6.cmp': File too large"), std::string::npos) << r.err;
    EXPECT_EQ(visible(folderstate(l.dict)), visible(before));
  }
}

// A rename that fails part-way, after 1.cmp to 3.cmp have their new
// files, puts the old ones back: the folder holds the complete old
// dictionary (or none, as before), and neither backups nor temporaries.
// Turning 4.cmp into a folder for the moment of its rename makes the
// kernel refuse it, as it would for a busy or immutable file.
TEST(Mkdict, RollsBackWhenARenameFailsPartWay) {
  for (const bool hadold : {true, false}) {
    SCOPED_TRACE(hadold ? "over an old dictionary" : "into an empty folder");
    twolists l;
    std::filesystem::create_directory(l.dict);
    const std::string before = hadold ? l.makeold() : folderstate(l.dict);
    const std::string four = l.dict + "/4.cmp";
    const std::string aside = l.t.file("4.cmp.aside");
    bool blocked = false;
    bool done = false;
    const mkdictrun r = tracemkdict(l.writebig(), [&](const syscallstop &call) {
      if (call.entry && !blocked && renametarget(call) == four) {
        blocked = true;
        if (hadold) {
          std::filesystem::rename(four, aside);
        }
        std::filesystem::create_directory(four);
      } else if (!call.entry && blocked && !done) {
        done = true;
        std::filesystem::remove(four);
        if (hadold) {
          std::filesystem::rename(aside, four);
        }
      }
    });
    ASSERT_TRUE(blocked) << "no rename of 4.cmp seen";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write '" + four + "': Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(visible(folderstate(l.dict)), visible(before));
  }
}

// Words longer than six letters get a file of their length, and only
// such a length does; an old file of a length the new lists lack goes, so
// that the folder holds the new dictionary alone; --longest caps it all.
TEST(Mkdict, WritesALongerLengthOnlyWhenTheListsHoldIt) {
  const tempdir t;
  const std::string dict = t.file("dict");
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  writetext(t.file("first.txt"), "cat\n*strawberry\n" + alphabet + "\n" + alphabet + "a\n");
  const mkdictrun first = runmkdict({"-o", dict, t.file("first.txt")});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(joined(filenames(dict)), "1.cmp 10.cmp 2.cmp 26.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
  const auto size = [&](int len) { return std::filesystem::file_size(dict + "/" + std::to_string(len) + ".cmp"); };
  char row[160];
  std::snprintf(row, sizeof row, "\n    10        1        1 %8lu  %s/10.cmp\n    26        1        0 %8lu  %s/26.cmp\n total ",
                static_cast<unsigned long>(size(10)), dict.c_str(), static_cast<unsigned long>(size(26)), dict.c_str());
  EXPECT_NE(first.out.find(row), std::string::npos) << visible(row) << " not in\n" << first.out;
  EXPECT_NE(first.out.find("skipped lines: 1 too long, 0 not letters\n"), std::string::npos) << first.out;
  // The dump takes the length from a two-digit name too.
  const mkdictrun ten = runmkdict({"--dump", dict + "/10.cmp"});
  EXPECT_EQ(ten.status, 0) << ten.err;
  EXPECT_EQ(ten.out, "*STRAWBERRY\n");
  const mkdictrun longest = runmkdict({"--dump", dict + "/26.cmp"});
  EXPECT_EQ(longest.out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n");

  writetext(t.file("second.txt"), "cat\nstrawberry\nelephant\n");
  const mkdictrun second = runmkdict({"-o", dict, t.file("second.txt")});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(joined(filenames(dict)), "1.cmp 10.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp 8.cmp ");
  EXPECT_NE(second.out.find("removed the old " + dict + "/26.cmp: no words of 26 letters now\n"), std::string::npos)
      << second.out;
  EXPECT_EQ(runmkdict({"--dump", dict + "/10.cmp"}).out, "STRAWBERRY\n");

  const mkdictrun capped = runmkdict({"-o", dict, "--longest", "6", t.file("second.txt")});
  ASSERT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(joined(filenames(dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
  EXPECT_NE(capped.out.find("skipped lines: 2 too long, 0 not letters\n"), std::string::npos) << capped.out;
}

// A removal is part of the replacement: when a rename after it fails,
// the removed file comes back with the rest of the old dictionary.
TEST(Mkdict, RollsBackARemovedLongerLength) {
  const tempdir t;
  const std::string dict = t.file("dict");
  writetext(t.file("old.txt"), "cat\nelephant\n");
  writetext(t.file("new.txt"), "dog\nstrawberry\n");
  ASSERT_EQ(runmkdict({"-o", dict, t.file("old.txt")}).status, 0);
  const std::string before = folderstate(dict);
  const std::string ten = dict + "/10.cmp";
  bool blocked = false;
  bool done = false;
  // 8.cmp goes before 10.cmp is renamed into place, which then fails.
  const mkdictrun r = tracemkdict({"-o", dict, t.file("new.txt")}, [&](const syscallstop &call) {
    if (call.entry && !blocked && renametarget(call) == ten) {
      blocked = true;
      std::filesystem::create_directory(ten);
    } else if (!call.entry && blocked && !done) {
      done = true;
      std::filesystem::remove(ten);
    }
  });
  ASSERT_TRUE(blocked) << "no rename of 10.cmp seen";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write '" + ten + "': Is a directory"), std::string::npos) << r.err;
  EXPECT_EQ(visible(folderstate(dict)), visible(before));
}

// A second run into the same folder waits until the first has finished:
// two runs never mix their files.  The test holds the lock as a first run
// would.
TEST(Mkdict, WaitsWhileAnotherRunWritesTheFolder) {
  twolists l;
  const std::string before = l.makeold();
  const int lock = open(l.dict.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const tempdir io;
  const pid_t pid = startmkdict(io, l.writebig(), "", {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool waiting = false;
  int st = 0;
  bool ended = false;
  while (!waiting && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting = readtext(io.file("err")).find("waiting") != std::string::npos;
    ended = waitpid(pid, &st, WNOHANG) == pid;
  }
  EXPECT_TRUE(waiting) << visible(readtext(io.file("err")));
  EXPECT_EQ(visible(readtext(io.file("err"))),
            visible("wordloom-mkdict: waiting for another run to finish writing into '" + l.dict + "'\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(visible(folderstate(l.dict)), visible(before)) << "written while the folder was locked";
  close(lock);
  if (!ended) {
    st = waitfor(pid);
  }
  EXPECT_EQ(statusof(st), 0);
  EXPECT_NE(folderstate(l.dict), before);
  EXPECT_EQ(joined(filenames(l.dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
}

// A second run into a folder while the first is half-way through putting
// its files in place: the first stops, traced, once 1.cmp to 3.cmp have
// their new names, and the second starts then.  It must wait for the
// first to finish, and the folder then holds its dictionary whole.  Had it
// not waited (no lock, or a lock two runs can share), it would write all
// six files in the middle of the first run, which would then put its 4.cmp
// to 6.cmp over them: a mix, every time.
TEST(Mkdict, TwoRunsIntoOneFolderNeverMix) {
  const tempdir t;
  writetext(t.file("one.txt"), "a\nat\ncat\ncats\nzebra\nzebras\n");
  writetext(t.file("two.txt"), "i\nit\nbit\nbits\nbites\nbitten\n");
  const std::string dict = t.file("dict");
  ASSERT_EQ(runmkdict({"-o", dict, t.file("two.txt")}).status, 0);
  const std::string two = folderstate(dict);
  ASSERT_EQ(runmkdict({"-o", dict, t.file("one.txt")}).status, 0);
  const std::string one = folderstate(dict);
  ASSERT_NE(one, two);

  const tempdir io;
  pid_t second = -1;
  bool waited = false;
  bool endedearly = false;
  int st = 0;
  int renamed = 0;
  const mkdictrun first = tracemkdict({"-o", dict, t.file("one.txt")}, [&](const syscallstop &call) {
    if (call.entry || renametarget(call).empty() || ++renamed != 3) {
      return;
    }
    second = startmkdict(io, {"-o", dict, t.file("two.txt")}, "", {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waited && !endedearly && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      waited = readtext(io.file("err")).find("waiting") != std::string::npos;
      endedearly = waitpid(second, &st, WNOHANG) == second;
    }
  });
  ASSERT_GE(renamed, 3) << "fewer renames than expected: " << first.err;
  ASSERT_GT(second, 0);
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_FALSE(endedearly) << "the second run ended while the first was still renaming";
  EXPECT_TRUE(waited) << visible(readtext(io.file("err")));
  if (!endedearly) {
    st = waitfor(second);
  }
  EXPECT_EQ(statusof(st), 0) << readtext(io.file("err"));
  EXPECT_EQ(visible(folderstate(dict)), visible(two));
}

// A signal that arrives while the temporaries are being written removes
// them and then ends the run as the signal would; one the run was started
// with ignored stays ignored.
TEST(Mkdict, CleansUpOnEverySignalDuringTheWrite) {
  struct signalcase {
    int sig;
    bool ignored; // inherited as ignored (nohup)
  };
  const std::vector<signalcase> cases = {
      {SIGINT, false},  {SIGTERM, false}, {SIGHUP, false},  {SIGQUIT, false},   {SIGALRM, false},
      {SIGUSR1, false}, {SIGUSR2, false}, {SIGPIPE, false}, {SIGVTALRM, false}, {SIGRTMIN + 1, false},
      {SIGHUP, true},
  };
  for (const signalcase &c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? ", ignored" : ""));
    twolists l;
    const std::string before = l.makeold();
    int fsyncs = 0;
    const mkdictrun r = tracemkdict(
        l.writebig(),
        [&](const syscallstop &call) {
          // The third temporary is complete: mid-way through the write.
          if (call.entry && call.nr == SYS_fsync && ++fsyncs == 3) {
            kill(call.pid, c.sig);
          }
        },
        {.ignoredsignal = c.ignored ? c.sig : 0});
    ASSERT_GE(fsyncs, 3);
    if (c.ignored) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(joined(filenames(l.dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
      EXPECT_NE(folderstate(l.dict), before);
    } else {
      EXPECT_EQ(r.status, 128 + c.sig) << r.err;
      EXPECT_EQ(visible(folderstate(l.dict)), visible(before));
    }
  }
}

// Out of memory at any point, found by narrowing an address-space limit
// down to the run's peak: a message and exit 1, never an abort, and a
// folder made for the run holds nothing afterwards.
TEST(Mkdict, RunningOutOfMemoryEndsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit here allows";
#endif
  const tempdir t;
  std::string list;
  for (int k = 0; k < 150000; k++) {
    std::string w = "AAAAAA";
    for (int p = 5, v = k; p >= 0; p--, v /= 26) {
      w[static_cast<size_t>(p)] = static_cast<char>('A' + v % 26);
    }
    list += w + "\n";
  }
  writetext(t.file("big.txt"), list);
  long fails = 1L << 20; // below what any run needs
  long passes = 1L << 30;
  int runs = 0;
  bool failedwhilewriting = false;
  const auto attempt = [&](long limit) {
    const std::string dict = t.path + "/d" + std::to_string(runs++);
    const mkdictrun r = runmkdict({"-o", dict, t.file("big.txt")}, "", {.memory = limit});
    SCOPED_TRACE("limit " + std::to_string(limit));
    if (r.status == 0) {
      EXPECT_EQ(joined(filenames(dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
      return true;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(visible(r.err), visible("wordloom-mkdict: out of memory\n"));
    if (std::filesystem::exists(dict)) {
      failedwhilewriting = true;
      EXPECT_EQ(joined(filenames(dict)), "") << "temporaries left behind";
    }
    return false;
  };
  ASSERT_TRUE(attempt(passes));
  while (passes - fails > (64L << 10)) {
    const long mid = fails + (passes - fails) / 2;
    (attempt(mid) ? passes : fails) = mid;
  }
  EXPECT_TRUE(failedwhilewriting) << "no run ran out of memory while writing the files";
}

// The report is printed after the dictionary is in place; when it cannot
// be, the run says so and ends with its own status.
TEST(Mkdict, AReportThatCannotBePrintedHasItsOwnStatus) {
  struct reportcase {
    const char *name;
    const char *standardoutput;
    const char *reason;
  };
  for (const reportcase &c : std::vector<reportcase>{{"standard output closed", "", "Bad file descriptor"},
                                                     {"standard output full", "/dev/full", "No space left on device"}}) {
    SCOPED_TRACE(c.name);
    twolists l;
    const std::string before = l.makeold();
    const mkdictrun r = runmkdict(l.writebig(), "", {.standardoutput = c.standardoutput});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(visible(r.err), visible("wordloom-mkdict: the dictionary in '" + l.dict +
                                      "' was written, but its report could not be printed: " + c.reason + "\n"));
    EXPECT_EQ(joined(filenames(l.dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
    EXPECT_NE(folderstate(l.dict), before);
  }
  // A dump whose words cannot be printed fails, and says so once.
  const mkdictrun dump = runmkdict({"--dump", std::string(WORDLOOM_SOURCE_DIR) + "/data/english/3.cmp"}, "",
                                   {.standardoutput = "/dev/full"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(visible(dump.err), visible("wordloom-mkdict: error writing standard output: No space left on device\n"));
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

namespace {

// A run that must end by itself: one that is still running after ten
// seconds is killed, and reported with status -1.
mkdictrun runmkdictwithin(const std::vector<std::string> &args) {
  const tempdir io;
  const pid_t pid = startmkdict(io, args, "", {});
  for (int tenths = 0; tenths < 100; tenths++) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      return collect(io, st);
    }
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitfor(pid);
  return {-1, readtext(io.file("out")), readtext(io.file("err"))};
}

} // namespace

// A device never ends and a FIFO blocks its reader: like the program,
// --dump reads a regular file only, and says so of anything else, named
// by itself or found in a folder.
TEST(Mkdict, DumpRefusesWhatIsNotARegularFile) {
  const tempdir t;
  writetext(t.file("list.txt"), "a\nat\n");
  ASSERT_EQ(runmkdict({"-o", t.file("dict"), t.file("list.txt")}).status, 0);
  ASSERT_EQ(mkfifo(t.file("3.cmp").c_str(), 0600), 0);
  std::filesystem::remove(t.file("dict/2.cmp"));
  ASSERT_EQ(mkfifo(t.file("dict/2.cmp").c_str(), 0600), 0);
  struct refusal {
    std::vector<std::string> args;
    std::string file;
    std::string out;
  };
  const refusal cases[] = {
      {{"--dump", "/dev/zero", "--length", "3"}, "/dev/zero", ""},
      {{"--dump", t.file("3.cmp")}, t.file("3.cmp"), ""},
      {{"--dump", t.file("dict")}, t.file("dict/2.cmp"), "A\n"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.file);
    const mkdictrun r = runmkdictwithin(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "wordloom-mkdict: word file '" + c.file + "' is not a regular file\n");
  }
}

// --dump DIR prints every word file of a dictionary in length order, one
// list that compiles back to the same dictionary; the shipped one too.
TEST(Mkdict, DumpsAWholeFolderInLengthOrder) {
  const tempdir t;
  writetext(t.file("list.txt"), "*a\nstrawberry\nat\n*cat\nzebra\nzebras\ncats\nelephant\nsee\n");
  ASSERT_EQ(runmkdict({"-o", t.file("dict"), t.file("list.txt")}).status, 0);
  const mkdictrun all = runmkdict({"--dump", t.file("dict")});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "*A\nAT\n*CAT\nSEE\nCATS\nZEBRA\nZEBRAS\nELEPHANT\nSTRAWBERRY\n");
  EXPECT_EQ(all.err, "");
  writetext(t.file("back.txt"), all.out);
  ASSERT_EQ(runmkdict({"-o", t.file("again"), t.file("back.txt")}).status, 0);
  for (const std::string &name : filenames(t.file("dict"))) {
    EXPECT_TRUE(readtext(t.file("dict/" + name)) == readtext(t.file("again/" + name))) << name;
  }
  EXPECT_EQ(filenames(t.file("dict")), filenames(t.file("again")));

  const std::string english = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";
  std::string byfile;
  for (int len = 1; len <= longest_word; len++) {
    const std::string name = english + "/" + std::to_string(len) + ".cmp";
    if (std::filesystem::exists(name)) {
      byfile += runmkdict({"--dump", name}).out;
    }
  }
  const mkdictrun shipped = runmkdict({"--dump", english});
  EXPECT_EQ(shipped.status, 0) << shipped.err;
  EXPECT_TRUE(shipped.out == byfile) << "the folder's dump is not its files' dumps in length order";
  EXPECT_GT(shipped.out.size(), 100000u);
}

// Lists that give no word at all (empty, /dev/null, UTF-16, every word
// left out by a rule) must not wipe out the dictionary they were meant to
// replace; --allow-empty writes the empty one on purpose.
TEST(Mkdict, AListOfNoWordsLeavesTheDictionaryAsItWas) {
  twolists l;
  writetext(l.t.file("empty.txt"), "");
  writetext(l.t.file("utf16.txt"), std::string("\xFF\xFE" "c\0a\0t\0\n\0", 10));
  writetext(l.t.file("nonumerals.txt"), "ii\nxiv\n# a comment\n\n");
  writetext(l.t.file("long.txt"), "elephantelephantelephantelephant\n");
  writetext(l.t.file("longer.txt"), "strawberry\n");
  ASSERT_EQ(runmkdict({"-o", l.dict, l.t.file("big.txt"), l.t.file("longer.txt")}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(l.dict + "/10.cmp"));
  const std::string before = folderstate(l.dict);
  const std::vector<std::vector<std::string>> lists = {
      {l.t.file("empty.txt")},
      {"/dev/null"},
      {l.t.file("utf16.txt")},
      {"--no-numerals", l.t.file("nonumerals.txt")},
      {l.t.file("long.txt")},
      {"--exclude", l.t.file("old.txt"), l.t.file("old.txt")},
  };
  for (const std::vector<std::string> &list : lists) {
    SCOPED_TRACE(list.back());
    std::vector<std::string> args = {"-o", l.dict};
    args.insert(args.end(), list.begin(), list.end());
    const mkdictrun r = runmkdict(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("wordloom-mkdict: the lists give no word at all"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("'" + l.dict + "' is left as it was"), std::string::npos) << r.err;
    EXPECT_EQ(folderstate(l.dict), before);
  }
  const mkdictrun wanted = runmkdict({"-o", l.dict, "--allow-empty", "/dev/null"});
  EXPECT_EQ(wanted.status, 0) << wanted.err;
  EXPECT_EQ(joined(filenames(l.dict)), "1.cmp 2.cmp 3.cmp 4.cmp 5.cmp 6.cmp ");
  EXPECT_EQ(runmkdict({"--dump", l.dict}).out, "");
  // A new folder is not made for nothing either.
  EXPECT_EQ(runmkdict({"-o", l.t.file("new"), "/dev/null"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(l.t.file("new")));
}
