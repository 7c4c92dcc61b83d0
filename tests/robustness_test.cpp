// What real use throws at the program, end to end on the built binary:
// damaged and vanishing word files, very long phrases, too little memory,
// standard output that fails or goes away, closed standard streams, and
// signals in the middle of a search.  In the sanitizer build the binary run
// here is the sanitizer binary, so every case is also a memory check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <random>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "settings/settings.h"
#include "tests/pty.h"
#include "tests/support.h"

namespace {

// AddressSanitizer reserves terabytes of address space, so its builds
// cannot run under a small RLIMIT_AS.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_asan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_asan = true;
#else
constexpr bool under_asan = false;
#endif
#else
constexpr bool under_asan = false;
#endif

// ThreadSanitizer does so too, and its shadow of a gigabyte of heap takes
// several more.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_tsan = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_tsan = true;
#else
constexpr bool under_tsan = false;
#endif
#else
constexpr bool under_tsan = false;
#endif

const std::string english_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";

// The unprivileged user and group, as most systems number nobody and nogroup.
constexpr uid_t nobody_id = 65534;

int64_t nowms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// One run of the built program, without a terminal, as runwordloom() does,
// but with a say in how the child starts and in how long standard output
// is read.
struct launch {
  std::string program = WORDLOOM_BINARY; // the binary to run
  std::vector<std::string> args;
  std::string cwd;
  std::function<void()> setup;        // in the child, just before the exec
  size_t keepbytes = SIZE_MAX;        // close standard output after this many bytes
  bool closeafterline = false;        // close it once a whole line has come
  std::function<void(pid_t, const std::string &)> onoutput; // after each read of standard output
  int64_t deadlinems = 20000;         // only a hang takes this long
};

struct outcome {
  int status; // exit code, 128 + signal, or -1 when killed at the deadline
  std::string out;
  std::string err;
};

// Starts the program of `l` with the write ends of two pipes as its
// standard output and standard error (both pipes closed in the child
// otherwise); the caller closes its copies of the write ends.
pid_t startlaunch(const launch &l, const int outpipe[2], const int errpipe[2]) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    close(nul);
    dup2(outpipe[1], 1);
    dup2(errpipe[1], 2);
    close(outpipe[0]);
    close(outpipe[1]);
    close(errpipe[0]);
    close(errpipe[1]);
    if (chdir(l.cwd.c_str()) != 0) {
      _exit(127);
    }
    setsid();
    signal(SIGPIPE, SIG_DFL);
    if (l.setup) {
      l.setup();
    }
    execcommand(l.program, l.args);
    _exit(127);
  }
  return pid;
}

outcome runlaunch(const launch &l) {
  int outpipe[2];
  int errpipe[2];
  if (pipe(outpipe) != 0 || pipe(errpipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = startlaunch(l, outpipe, errpipe);
  close(outpipe[1]);
  close(errpipe[1]);
  const int64_t deadline = nowms() + l.deadlinems;
  outcome r{-1, "", ""};
  pollfd fds[2] = {{outpipe[0], POLLIN, 0}, {errpipe[0], POLLIN, 0}};
  char buf[65536];
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && nowms() < deadline) {
    const int ready = poll(fds, 2, static_cast<int>(deadline - nowms()));
    if (ready < 0 && errno != EINTR) {
      break;
    }
    for (int k = 0; k < 2 && ready > 0; k++) {
      pollfd &p = fds[k];
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        continue;
      }
      const size_t room = k == 0 && l.keepbytes != SIZE_MAX ? l.keepbytes - r.out.size() : sizeof buf;
      const ssize_t n = read(p.fd, buf, room < sizeof buf ? room : sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        continue;
      }
      (k == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      if (k == 0 && (r.out.size() >= l.keepbytes || (l.closeafterline && r.out.find('\n') != std::string::npos))) {
        // The reader goes away, as `head` does.
        close(p.fd);
        p.fd = -1;
      }
      if (k == 0 && l.onoutput) {
        l.onoutput(pid, r.out);
      }
    }
  }
  for (pollfd &p : fds) {
    if (p.fd >= 0) {
      close(p.fd);
    }
  }
  int st = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &st, WNOHANG);
    if (w == pid) {
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return r;
    }
    if (w < 0 || nowms() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return r;
    }
    usleep(1000);
  }
}

// Reads what is left of the two pipes of a program started by
// startlaunch(), standard output first, closes them and waits for the
// program; returns its wait status.
int finishlaunch(pid_t pid, int outfd, int errfd, std::string &out, std::string &err) {
  char buf[65536];
  for (ssize_t n; (n = read(outfd, buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<size_t>(n));
  }
  for (ssize_t n; (n = read(errfd, buf, sizeof buf)) > 0;) {
    err.append(buf, static_cast<size_t>(n));
  }
  close(outfd);
  close(errfd);
  int st = 0;
  waitpid(pid, &st, 0);
  return st;
}

outcome runin(const std::string &cwd, const std::vector<std::string> &args) {
  launch l;
  l.args = args;
  l.cwd = cwd;
  return runlaunch(l);
}

// The last `n` bytes, for failure messages about long output.
std::string tailof(const std::string &s, size_t n = 300) {
  return visible(s.size() > n ? s.substr(s.size() - n) : s);
}

// Over shortwords(): over ten million anagrams, and one that keeps the
// search busy far longer than any deadline here.
const char millions_phrase[] = "aabbccddaabbccdd";
const char endless_phrase[] = "aabbccddaabbccddaabb";

// ---- Damaged word files ------------------------------------------------------

// The words an intact file would need to hold for the same run, decoded by
// the reader itself for bytes too random to work out by hand: those made of
// letters, since no other word can fit a phrase.
std::vector<std::string> decodedwords(const std::vector<uint8_t> &bytes, int16_t len) {
  openbytes(bytes);
  char buffer[8] = "@@@@@@@";
  buffer[len] = '\0';
  std::vector<std::string> words;
  int16_t marked = 0;
  if (readheader() == 1) {
    while (readwordfrom(buffer, len, &marked) != 0) {
      const std::string w = buffer;
      if (w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) {
        words.push_back(w);
      }
    }
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return words;
}

// What the loading must warn of for these bytes, decoded by the reader
// itself: a letter code from 26 to 31 (characters 91 to 96) in any record,
// else a list that the end of the file ends, else bytes after the one
// that holds the end code; empty for an intact file.
std::string damageof(const std::vector<uint8_t> &bytes, int16_t len) {
  openbytes(bytes);
  char buffer[8] = "@@@@@@@";
  buffer[len] = '\0';
  std::string kind;
  int16_t marked = 0;
  readheader();
  while (readwordfrom(buffer, len, &marked) != 0) {
    if (std::string(buffer).find_first_of("[\\]^_`") != std::string::npos) {
      kind = "it holds letter codes from 26 to 31";
    }
  }
  if (kind.empty() && std::feof(WORDFILE) != 0) {
    kind = "it ends without its end code";
  } else if (kind.empty() && std::fgetc(WORDFILE) != EOF) {
    kind = "it has bytes after its end code";
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return kind;
}

// The warning line of the loading for word file `name`.
std::string damagewarning(const std::string &name, const std::string &kind) {
  return "Warning: word file '" + name + "' is damaged (" + kind + "); its words may be incomplete.\n";
}

// Root reads any file (and CI runs as root), so a run that must meet a
// file it may not read runs as an unprivileged user, who may enter the
// folder and read every other word file there.  The build tree may lie in
// a folder that user cannot enter (a clone in a private temporary folder),
// so the program runs from a copy.
void asunprivileged(launch &l, const tempdir &dir) {
  ASSERT_EQ(0, chmod(dir.path.c_str(), 0755));
  l.program = dir.file("wordloom");
  std::filesystem::copy_file(WORDLOOM_BINARY, l.program);
  ASSERT_EQ(0, chmod(l.program.c_str(), 0755));
  l.setup = [] {
    if (setgroups(0, nullptr) != 0 || setresgid(nobody_id, nobody_id, nobody_id) != 0 ||
        setresuid(nobody_id, nobody_id, nobody_id) != 0) {
      _exit(126);
    }
  };
}

enum damagekind { as_bytes, as_directory, as_symlink_loop, as_no_permission, as_dev_zero, as_fifo };

struct damagedcase {
  const char *name;
  damagekind kind;
  int16_t len;                        // the damaged file is <len>.cmp
  std::vector<uint8_t> bytes;         // its content, for as_bytes
  std::string message;                // the run ends with this and 255; empty: it goes on
  std::vector<std::string> survivors; // when it goes on: the words it goes on with
  std::string warning;                // when it goes on: the damage it is warned of, if any
};

TEST(Robustness, DamagedWordFilesEndWithTheirMessageOrLoseOnlyTheDamagedWords) {
  const std::string badheader = "\nDictionary file '3.cmp' has bad header.\n";
  const std::string noopen = "\ncountwordfile(): fopen() failed for word file '3.cmp'.\n";
  const std::string notregular = "\ncountwordfile(): word file '3.cmp' is not a regular file.\n";
  const std::string noend = "it ends without its end code";
  const std::string badletters = "it holds letter codes from 26 to 31";
  const std::string trailing = "it has bytes after its end code";
  std::mt19937 random(20240611);
  std::vector<uint8_t> noise(4096);
  for (uint8_t &b : noise) {
    b = static_cast<uint8_t>(random());
  }
  // A good header, so that the reader meets the noise as records.
  noise[0] = 0;
  noise[1] = static_cast<uint8_t>(noise[1] & 0x3F);
  const std::vector<damagedcase> cases = {
      {"empty", as_bytes, 3, {}, badheader, {}, ""},
      {"one byte", as_bytes, 3, {0x00}, badheader, {}, ""},
      {"bad header", as_bytes, 3, packcodes({0, 1, 0, 2, 0, 19, 31}), badheader, {}, ""},
      // Neither a device that never ends nor a FIFO that nobody writes
      // may hold the run up, and a directory is no word file either.
      {"a directory", as_directory, 3, {}, notregular, {}, ""},
      {"a symbolic link to /dev/zero", as_dev_zero, 3, {}, notregular, {}, ""},
      {"a FIFO", as_fifo, 3, {}, notregular, {}, ""},
      {"a symbolic link to itself", as_symlink_loop, 3, {}, noopen, {}, ""},
      {"without read permission", as_no_permission, 3, {}, noopen, {}, ""},
      // Eight codes fill five bytes exactly, so no fill bits are read as
      // codes: CAT, then a record cut off after its first letter.
      {"end inside a letter", as_bytes, 3, packcodes({0, 0, 0, 2, 0, 19, 0, 0}), "", {"CAT"}, noend},
      // CAT, CAT again (prefix count 3), then a mark and the end of the file.
      {"mark then end", as_bytes, 3, packcodes({0, 0, 0, 2, 0, 19, 3, 26}), "", {"CAT", "CAT"}, noend},
      // The first record repeats a word that was never read; the file is
      // otherwise whole, with nothing to warn of.
      {"prefix count N in the first record", as_bytes, 3, packcodes({0, 0, 5, 0, 2, 0, 19, 31}), "", {"CAT"}, ""},
      {"marked prefix count 30 in the first record", as_bytes, 3, packcodes({0, 0, 26, 30, 0, 2, 0, 19, 31}), "", {"CAT"}, ""},
      {"codes 26 to 31 as letters", as_bytes, 3,
       packcodes({0, 0, 0, 26, 27, 28, 1, 29, 30, 0, 2, 31, 19, 0, 2, 0, 19, 31}), "", {"CAT"}, badletters},
      // The end code ends in the fifth byte; the two codes after it reach
      // into a sixth.
      {"a byte after the end code", as_bytes, 3, packcodes({0, 0, 0, 2, 0, 19, 31, 0, 0}), "", {"CAT"}, trailing},
      {"random bytes", as_bytes, 3, noise, "", decodedwords(noise, 3), damageof(noise, 3)},
      // Ten million zero bytes: a good header, then eight million records
      // of the word A, which the phrase holds, and no end code.
      {"10 MB of zero bits", as_bytes, 1, std::vector<uint8_t>(10000000, 0),
       "\nreadwords(): calloc() failed for WORDS[1].\n", {}, ""},
  };
  const std::vector<std::string> base = {"A", "C", "T", "AT", "TA", "ACT", "CAT"};
  for (const damagedcase &c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    writedictionary(dir.path, base);
    const std::string path = dir.file(std::to_string(c.len) + ".cmp");
    std::remove(path.c_str());
    switch (c.kind) {
    case as_bytes:
      writebytes(path, c.bytes);
      break;
    case as_directory:
      ASSERT_EQ(0, mkdir(path.c_str(), 0755));
      break;
    case as_symlink_loop:
      ASSERT_EQ(0, symlink("3.cmp", path.c_str()));
      break;
    case as_dev_zero:
      ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
      break;
    case as_fifo:
      ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
      break;
    case as_no_permission:
      writewords(dir.path, c.len, {"CAT"});
      ASSERT_EQ(0, chmod(path.c_str(), 0));
      break;
    }
    launch l;
    l.args = {"cat"};
    l.cwd = dir.path;
    if (c.kind == as_no_permission && access(path.c_str(), R_OK) == 0) {
      asunprivileged(l, dir);
    }
    const outcome r = runlaunch(l);
    if (!c.message.empty()) {
      EXPECT_EQ(255, r.status) << tailof(r.err);
      EXPECT_TRUE(endswith(r.err, c.message)) << tailof(r.err);
      EXPECT_EQ("", r.out);
      continue;
    }
    // The run must be the one an intact file of the surviving words gives.
    tempdir intact;
    writedictionary(intact.path, base);
    writewords(intact.path, c.len, c.survivors);
    const outcome want = runin(intact.path, {"cat"});
    ASSERT_EQ(0, want.status) << tailof(want.err);
    ASSERT_EQ(std::string::npos, want.err.find("Warning")) << tailof(want.err);
    // The same, with the warning of the damaged file after the loading's
    // closing line.
    std::string expected = want.err;
    if (!c.warning.empty()) {
      const size_t closing = expected.find('\n', expected.find("shortest="));
      ASSERT_NE(std::string::npos, closing);
      expected.insert(closing + 1, damagewarning(std::to_string(c.len) + ".cmp", c.warning));
    }
    EXPECT_EQ(0, r.status) << tailof(r.err);
    EXPECT_EQ(visible(want.out), visible(r.out));
    EXPECT_EQ(visible(expected), visible(r.err));
  }
}

// A word file of a longer length that the user may not read is no
// missing length: the run ends as it would for a short one, rather than
// going on without the words of that length.
TEST(Robustness, LongWordFileWithoutReadPermissionEndsTheRun) {
  for (const mode_t mode : {0644, 0}) {
    SCOPED_TRACE(mode == 0 ? "8.cmp unreadable" : "8.cmp readable");
    tempdir dir;
    writedictionary(dir.path, {"A", "C", "T", "AT", "TA", "ACT", "CAT", "ATTRACTS"});
    const std::string path = dir.file("8.cmp");
    ASSERT_EQ(0, chmod(path.c_str(), mode));
    launch l;
    l.args = {"-a8", "attracts"};
    l.cwd = dir.path;
    // The readable file is read as the same user, so that the two runs
    // differ in the permission alone.
    if (geteuid() == 0) {
      asunprivileged(l, dir);
    }
    const outcome r = runlaunch(l);
    if (mode == 0) {
      EXPECT_EQ(255, r.status) << tailof(r.err);
      EXPECT_TRUE(endswith(r.err, "\ncountwordfile(): fopen() failed for word file '8.cmp'.\n")) << tailof(r.err);
      EXPECT_EQ("", r.out);
    } else {
      EXPECT_EQ(0, r.status) << tailof(r.err);
      EXPECT_EQ(0u, r.out.find("ATTRACTS")) << r.out;
    }
  }
}

// A stream for stderr that passes everything on to the real one and, the
// first time the loader reports "reading..." (its first pass is over and
// the second about to start), changes the word file.
struct betweenpasses {
  FILE *real;
  std::function<void()> change;
  bool done;
};

ssize_t betweenpasseswrite(void *cookie, const char *buf, size_t size) {
  betweenpasses &b = *static_cast<betweenpasses *>(cookie);
  std::fwrite(buf, 1, size, b.real);
  if (!b.done && std::string(buf, size).find("reading...") != std::string::npos) {
    b.done = true;
    b.change();
  }
  return static_cast<ssize_t>(size);
}

struct changecase {
  const char *name;
  std::function<void(const std::string &path)> change;
  int code;                           // -1: the loading goes on
  std::string message;                // its last words on stderr ("%s": the file's name)
  std::vector<std::string> stored;    // the candidates of length 3 when it goes on
};

TEST(Robustness, WordFileThatChangesBetweenTheTwoPassesNeverOverrunsItsBlock) {
  const std::vector<changecase> cases = {
      {"removed", [](const std::string &p) { std::remove(p.c_str()); }, 255,
       "\nreadwordfile(): fopen() failed for word file '%s'.\n", {}},
      {"replaced by a directory",
       [](const std::string &p) {
         std::remove(p.c_str());
         mkdir(p.c_str(), 0755);
       },
       255, "\nreadwordfile(): word file '%s' is not a regular file.\n", {}},
      {"fewer fitting words", [](const std::string &p) { writebytes(p, encodewordfile(3, {{"CAT", false}})); },
       255, "\nreadwords(): wrong number of words read from file '%s'.\n", {}},
      // More words than counted: the block holds what was counted, the
      // first of them, and the rest of the file is not read.
      {"more fitting words",
       [](const std::string &p) {
         writebytes(p, encodewordfile(3, {{"ACT", false}, {"CAT", false}, {"CAT", false}, {"TAC", false}}));
       },
       -1, "reading...3 words read.\n3 words total (12 bytes total); shortest=3, longest=3\n", {"ACT", "CAT", "CAT"}},
  };
  for (const changecase &c : cases) {
    SCOPED_TRACE(c.name);
    resetall();
    tempdir dir;
    writewords(dir.path, 3, {"ACT", "CAT", "TAC"});
    const std::string path = dir.file("3.cmp");
    std::string phrase = "cat";
    MIN_WORD_LEN = 3;
    STATUS = 1;
    WORDDIR = dir.path.c_str();
    betweenpasses b{nullptr, [&] { c.change(path); }, false};
    const captured r = capture([&] {
      b.real = stderr;
      stderr = fopencookie(&b, "w", {nullptr, betweenpasseswrite, nullptr, nullptr});
      setvbuf(stderr, nullptr, _IONBF, 0);
      try {
        setphrase(phrase.data());
        setupwordstack();
        readwords();
      } catch (...) {
        std::fclose(stderr);
        stderr = b.real;
        throw;
      }
      std::fclose(stderr);
      stderr = b.real;
    });
    ASSERT_TRUE(b.done) << visible(r.err);
    EXPECT_EQ(c.code, r.code) << visible(r.err);
    std::string message = c.message;
    const size_t at = message.find("%s");
    if (at != std::string::npos) {
      message.replace(at, 2, path);
    }
    EXPECT_TRUE(endswith(r.err, message)) << visible(r.err);
    if (c.code == -1) {
      ASSERT_EQ(static_cast<int32_t>(c.stored.size()), COUNTS[3]);
      for (size_t j = 0; j < c.stored.size(); j++) {
        EXPECT_EQ(c.stored[j], std::string(WORDS[3] + j * 4));
      }
      EXPECT_EQ('\0', WORDS[3][c.stored.size() * 4]);
    }
    resetall();
  }
}

// ---- Long phrases and too little memory ---------------------------------------

TEST(Robustness, PhrasesOfTwoThousandLettersBuildTheTableAndSearch) {
  {
    SCOPED_TRACE("1,998 letters, 333 words of six: one anagram of 333 words");
    tempdir dir;
    writewords(dir.path, 6, {"AAAAAA"});
    const outcome r = runin(dir.path, {"-m6", "-a6", std::string(1998, 'a')});
    EXPECT_EQ(0, r.status) << tailof(r.err);
    std::string line;
    for (int k = 0; k < 333; k++) {
      line += "AAAAAA ";
    }
    EXPECT_EQ(line + "\n", r.out);
    EXPECT_TRUE(endswith(r.err, "100%\b\b\b\bDone.\nStarting (press '?' for status, 'h' for help)...\n\nDone.\n"))
        << tailof(r.err);
  }
  {
    SCOPED_TRACE("2,000 letters cannot be made of sixes");
    tempdir dir;
    writewords(dir.path, 6, {"AAAAAA"});
    const outcome r = runin(dir.path, {"-m6", "-a6", std::string(2000, 'a')});
    EXPECT_EQ(255, r.status) << tailof(r.err);
    EXPECT_TRUE(endswith(r.err, "100%\b\b\b\bDone.\nSorry, too few candidate words found to generate any anagrams.\n"))
        << tailof(r.err);
  }
  {
    SCOPED_TRACE("1,998 letters of English, at most one word: the search starts and ends");
    std::string phrase;
    while (phrase.size() < 1998) {
      phrase += "etaoinshrdlucmfwypvbgkqjxz";
    }
    phrase.resize(1998);
    const outcome r = runin(english_dir, {"-m6", "-a6", "-x1", phrase});
    EXPECT_EQ(0, r.status) << tailof(r.err);
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(endswith(r.err, "Starting (press '?' for status, 'h' for help)...\n\nDone.\n")) << tailof(r.err);
  }
}

// Until the search starts, standard error goes out in few pieces; what the
// run has shown must still be on the screen while it waits for a read.  A
// word list on standard input keeps it waiting until the test writes it.
TEST(Robustness, WhatARunHasShownIsOutWhileItWaitsForAWordList) {
  tempdir dir;
  const std::string words = "enlist\ninlets\nlisten\nsilent\ntinsel\n";
  writebytes(dir.file("words.txt"), std::vector<uint8_t>(words.begin(), words.end()));
  const outcome fromfile = runin(dir.path, {"--words", dir.file("words.txt"), "listen"});
  ASSERT_EQ(0, fromfile.status) << tailof(fromfile.err);
  // The same run, but for the list's name in the summary.
  std::string expected = fromfile.err;
  const size_t name = expected.find(dir.file("words.txt"));
  ASSERT_NE(std::string::npos, name) << tailof(expected);
  expected.replace(name, dir.file("words.txt").size(), "standard input");
  const std::string lead = "Reading candidate words: ";
  const size_t shown = expected.find(lead);
  ASSERT_NE(std::string::npos, shown) << tailof(expected);
  int inpipe[2];
  int outpipe[2];
  int errpipe[2];
  ASSERT_EQ(0, pipe(inpipe));
  ASSERT_EQ(0, pipe(outpipe));
  ASSERT_EQ(0, pipe(errpipe));
  launch l;
  l.args = {"--words", "-", "listen"};
  l.cwd = dir.path;
  l.setup = [&] {
    dup2(inpipe[0], 0);
    close(inpipe[0]);
    close(inpipe[1]);
  };
  const pid_t pid = startlaunch(l, outpipe, errpipe);
  close(inpipe[0]);
  close(outpipe[1]);
  close(errpipe[1]);
  // Everything before the reading of the list, and nothing after it.
  std::string err;
  char buf[65536];
  const int64_t deadline = nowms() + 10000;
  while (err.size() < shown + lead.size() && nowms() < deadline) {
    pollfd p = {errpipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(errpipe[0], buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      err.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(visible(expected.substr(0, shown + lead.size())), visible(err));
  ASSERT_EQ(static_cast<ssize_t>(words.size()), write(inpipe[1], words.data(), words.size()));
  close(inpipe[1]);
  std::string out;
  const int st = finishlaunch(pid, outpipe[0], errpipe[0], out, err);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(fromfile.out, out);
  EXPECT_EQ(visible(expected), visible(err));
}

TEST(Robustness, DeepestSearchRunsWithinAOneMegabyteStackLimit) {
  // The search goes one call deeper for every word it places, and 32,767
  // words of one letter are as deep as any accepted phrase can take it.
  tempdir dir;
  writedictionary(dir.path, {"A"});
  for (const size_t n : {size_t{8000}, size_t{32767}}) {
    SCOPED_TRACE(std::to_string(n) + " letters");
    if (n > 8000 && under_tsan) {
      // The range table of the longest phrase takes some 2 GB, which
      // ThreadSanitizer's shadow makes over 10 GB.
      continue;
    }
    launch l;
    l.args = {std::string(n, 'a')};
    l.cwd = dir.path;
    l.setup = [] {
      const struct rlimit r = {1 << 20, 1 << 20};
      setrlimit(RLIMIT_STACK, &r);
    };
    l.deadlinems = 180000;
    const outcome r = runlaunch(l);
    EXPECT_EQ(0, r.status) << tailof(r.err);
    std::string line;
    for (size_t k = 0; k < n; k++) {
      line += "A ";
    }
    EXPECT_TRUE(line + "\n" == r.out) << tailof(r.out);
    EXPECT_TRUE(endswith(r.err, "Starting (press '?' for status, 'h' for help)...\n\nDone.\n")) << tailof(r.err);
  }
}

TEST(Robustness, TooLittleMemoryForTheWordBlocksOrTheRangeTable) {
  if (under_asan || under_tsan) {
    GTEST_SKIP() << "the sanitizers cannot run under a small RLIMIT_AS";
  }
  // Every length as full as its block allows, and a phrase of 32,767
  // letters: the row array of the table is 256 KB, its rows of seven
  // entries about 1 MB in all.
  tempdir dir;
  for (int16_t len = 1; len <= 6; len++) {
    writewords(dir.path, len, std::vector<std::string>(static_cast<size_t>(65535 / (len + 1) - 1), std::string(static_cast<size_t>(len), 'A')));
  }
  const std::string phrase(32767, 'a');
  const auto runlimited = [&](rlim_t limit) {
    launch l;
    l.args = {phrase};
    l.cwd = dir.path;
    l.setup = [limit] {
      // Blocks from 16 KB up get address space of their own, so each of the
      // word blocks and the row array needs new room when it comes.
      setenv("MALLOC_MMAP_THRESHOLD_", "16384", 1);
      setenv("MALLOC_TOP_PAD_", "0", 1);
      const struct rlimit r = {limit, limit};
      setrlimit(RLIMIT_AS, &r);
    };
    return runlaunch(l);
  };
  const auto loaded = [](const outcome &r) { return r.err.find("Computing range table") != std::string::npos; };
  // The least address space that gets through the loading, to a page.
  rlim_t low = 1 << 20;
  rlim_t high = 8 << 20;
  while (!loaded(runlimited(high))) {
    low = high;
    high *= 2;
    ASSERT_LE(high, rlim_t{1} << 30) << "the loading never got through";
  }
  while (high - low > 4096) {
    const rlim_t mid = (low + high) / 2 / 4096 * 4096;
    (loaded(runlimited(mid)) ? high : low) = mid;
  }
  {
    SCOPED_TRACE("a page too little for the last word block");
    const outcome r = runlimited(high - 4096);
    EXPECT_EQ(255, r.status);
    EXPECT_TRUE(endswith(r.err, "\nreadwords(): calloc() failed for WORDS[6].\n")) << tailof(r.err);
  }
  {
    SCOPED_TRACE("loaded, but no room for the row array");
    const outcome r = runlimited(high);
    EXPECT_EQ(255, r.status);
    EXPECT_TRUE(endswith(r.err, "Computing range table\ncomputerangetable(): malloc() failed.\n")) << tailof(r.err);
  }
  {
    SCOPED_TRACE("room for some rows only");
    // The row array and about half of the rows.
    const outcome r = runlimited(high + (768 << 10));
    EXPECT_EQ(255, r.status);
    std::smatch m;
    const std::regex lens("\ncomputerangetable\\(\\): malloc\\(\\) failed for RANGETABLE\\[([0-9]+)\\]\\.lens\\.\n$");
    ASSERT_TRUE(std::regex_search(r.err, m, lens)) << tailof(r.err);
    const int row = std::stoi(m[1]);
    EXPECT_GT(row, 0);
    EXPECT_LT(row, 32767);
    EXPECT_EQ(std::string::npos, r.err.find("Starting")) << tailof(r.err);
  }
}

// ---- Standard output that fails, closed streams --------------------------------

struct outputcase {
  const char *name;
  std::vector<std::string> args;
  std::function<void()> setup;
  bool closeafterline;
  int status;
  std::string message; // the last words on stderr; empty: no "Done." and no error
};

TEST(Robustness, FailedStandardOutputStopsTheRunWithTheReason) {
  const auto devfull = [] {
    const int fd = open("/dev/full", O_WRONLY);
    dup2(fd, 1);
    close(fd);
  };
  const auto error = [](int e) { return "\nError writing standard output: " + std::string(std::strerror(e)) + ".\n"; };
  tempdir dir;
  writedictionary(dir.path, shortwords());
  const std::string bigfile = dir.file("out.txt");
  const auto sizelimit = [&] {
    const int fd = open(bigfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    const struct rlimit r = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &r);
  };
  const std::vector<outputcase> cases = {
      // The search would run far past the deadline: only stopping at the
      // first failed write ends it in time.
      {"a full disk", {endless_phrase}, devfull, false, 255, error(ENOSPC)},
      {"closed", {endless_phrase}, [] { close(1); }, false, 255, error(EBADF)},
      {"a pipe closed after one line, SIGPIPE ignored", {endless_phrase}, [] { signal(SIGPIPE, SIG_IGN); }, true, 255,
       error(EPIPE)},
      {"a pipe closed after one line, SIGPIPE at its default", {endless_phrase}, nullptr, true, 128 + SIGPIPE, ""},
      // The writer of four worker threads stops as promptly, with no
      // worker left running.
      {"a full disk, -j4", {"-j4", endless_phrase}, devfull, false, 255, error(ENOSPC)},
      {"closed, -j4", {"-j4", endless_phrase}, [] { close(1); }, false, 255, error(EBADF)},
      {"a pipe closed after one line, SIGPIPE ignored, -j4", {"-j4", endless_phrase}, [] { signal(SIGPIPE, SIG_IGN); },
       true, 255, error(EPIPE)},
      {"a pipe closed after one line, SIGPIPE at its default, -j4", {"-j4", endless_phrase}, nullptr, true, 128 + SIGPIPE,
       ""},
      // All of the output is still in the buffer when the search ends, so
      // only the last flush can fail.
      {"a full disk, every anagram in the buffer", {"-r" + english_dir, "dormitory"}, devfull, false, 255, error(ENOSPC)},
      {"a full disk, the candidate listing", {"-r" + english_dir, "-l", "dormitory"}, devfull, false, 255,
       error(ENOSPC)},
      // An answer that never arrived is no success either.
      {"--help to a full disk", {"--help"}, devfull, false, 255, error(ENOSPC)},
      {"--version, closed", {"--version"}, [] { close(1); }, false, 255, error(EBADF)},
      // The write that would pass the limit fails instead of ending the
      // process by SIGXFSZ.
      {"a file at the file-size limit", {endless_phrase}, sizelimit, false, 255, error(EFBIG)},
  };
  for (const outputcase &c : cases) {
    SCOPED_TRACE(c.name);
    launch l;
    l.args = c.args;
    l.cwd = dir.path;
    l.setup = c.setup;
    l.closeafterline = c.closeafterline;
    const outcome r = runlaunch(l);
    EXPECT_EQ(c.status, r.status) << tailof(r.err);
    EXPECT_EQ(std::string::npos, r.err.find("\nDone.\n")) << tailof(r.err);
    if (c.message.empty()) {
      EXPECT_EQ(std::string::npos, r.err.find("Error writing")) << tailof(r.err);
    } else {
      EXPECT_TRUE(endswith(r.err, c.message)) << tailof(r.err);
      EXPECT_EQ(r.err.find("Error writing"), r.err.rfind("Error writing")) << tailof(r.err);
    }
  }
}

TEST(Robustness, ClosedStandardStreamsAreHeldOpenOnDevNull) {
  const outcome normal = runin(english_dir, {"dormitory"});
  ASSERT_EQ(0, normal.status) << tailof(normal.err);
  ASSERT_NE("", normal.out);
  for (const int fd : {0, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    {
      // The anagrams are as they would be with every stream open.
      launch l;
      l.args = {"dormitory"};
      l.cwd = english_dir;
      l.setup = [fd] { close(fd); };
      const outcome r = runlaunch(l);
      EXPECT_EQ(0, r.status) << tailof(r.err);
      EXPECT_EQ(normal.out, r.out);
      EXPECT_EQ(fd == 2 ? "" : normal.err, r.err);
    }
    {
      // While the search runs, the closed descriptor is /dev/null, not
      // one of the word files the loading opened.
      tempdir dir;
      writedictionary(dir.path, shortwords());
      std::string target;
      launch l;
      l.args = {endless_phrase};
      l.cwd = dir.path;
      l.setup = [fd] { close(fd); };
      l.onoutput = [&](pid_t pid, const std::string &) {
        if (!target.empty()) {
          return;
        }
        char buf[256] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
        target = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "(none)";
        kill(pid, SIGTERM);
      };
      const outcome r = runlaunch(l);
      EXPECT_EQ("/dev/null", target);
      EXPECT_EQ(128 + SIGTERM, r.status) << tailof(r.err);
    }
  }
}

// ---- Signals in the middle of a search -------------------------------------------

// The first `n` bytes an uninterrupted run writes.
std::string firstbytes(const std::string &cwd, const std::vector<std::string> &args, size_t n) {
  launch l;
  l.args = args;
  l.cwd = cwd;
  l.keepbytes = n;
  return runlaunch(l).out;
}

size_t filesize(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

TEST(Robustness, SignalsInTheMiddleOfASearchKeepEveryCompleteAnagram) {
  tempdir dir;
  writedictionary(dir.path, shortwords());
  const std::vector<std::vector<std::string>> runs = {{millions_phrase}, {"-j4", millions_phrase}};
  for (const std::vector<std::string> &args : runs) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + (args.size() > 1 ? " with -j4" : ""));
      const std::string outfile = dir.file("out.txt");
      ptyrun run;
      ptystartwordloom(run, args, dir.path, outfile);
      ASSERT_TRUE(ptyexpect(run, onterminal("Starting (press '?' for status, 'h' for help)...\n")))
          << visible(run.output);
      // Well into the search: a megabyte of anagrams written.
      const int64_t deadline = nowms() + 20000;
      while (filesize(outfile) < (1u << 20) && nowms() < deadline) {
        usleep(2000);
      }
      ASSERT_GE(filesize(outfile), 1u << 20);
      kill(run.pid, sig);
      EXPECT_TRUE(ptyexpect(run, onterminal("\nInterrupted.\n"))) << visible(run.output);
      EXPECT_EQ(128 + sig, ptyfinish(run)) << visible(run.output);
      EXPECT_EQ(std::string::npos, run.output.find(onterminal("\nDone.\n"))) << visible(run.output);
      EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
      const std::string out = readtext(outfile);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ('\n', out.back()) << tailof(out);
      const std::string full = firstbytes(dir.path, {millions_phrase}, out.size());
      ASSERT_EQ(out.size(), full.size()) << "the full run is shorter than the interrupted one";
      EXPECT_TRUE(full == out) << "not the start of the full run; it ends " << tailof(out);
    }
  }
}

// What a file under /proc holds, or nothing once the thread or process it
// describes has ended: the read then fails with ESRCH, which a stream
// would throw as an exception.
std::string readproc(const std::string &path) {
  std::string s;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return s;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
    s.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return s;
}

// True when every thread of the process is in `state`; a thread that ends
// while it is looked at is not counted.
bool allthreadsin(pid_t pid, char state) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *const d = opendir(tasks.c_str());
  if (d == nullptr) {
    return false;
  }
  int seen = 0;
  int instate = 0;
  for (const dirent *e; (e = readdir(d)) != nullptr;) {
    if (e->d_name[0] == '.') {
      continue;
    }
    const std::string s = readproc(tasks + "/" + e->d_name + "/stat");
    const size_t paren = s.rfind(')');
    if (paren == std::string::npos) {
      continue;
    }
    seen++;
    instate += paren + 2 < s.size() && s[paren + 2] == state ? 1 : 0;
  }
  closedir(d);
  return seen > 0 && instate == seen;
}

// True once the process is in `state` (S: it sleeps, which a running
// search does only when a write has to wait; T: it is stopped), every
// thread of it: the one that searches as well as the one that waits for it.
bool waitforstate(pid_t pid, char state) {
  for (int k = 0; k < 5000; k++) {
    if (allthreadsin(pid, state)) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// True once signal `sig`, sent to the process, is no longer pending: a
// handler has run, or the process has ended by it.
bool waitforsignaltaken(pid_t pid, int sig) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (int k = 0; k < 5000; k++) {
    const std::string s = readproc(status);
    bool pending = false;
    for (const char *field : {"\nSigPnd:", "\nShdPnd:"}) {
      const size_t at = s.find(field);
      if (at != std::string::npos) {
        pending = pending || ((std::stoull(s.substr(at + std::strlen(field)), nullptr, 16) >> (sig - 1)) & 1) != 0;
      }
    }
    if (!pending || s.find("\nState:\tZ") != std::string::npos) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

TEST(Robustness, SignalWhileTheLastFlushWaitsKeepsEveryAnagram) {
  // All of the anagrams fit the output buffer, so the only write of them
  // is the last flush, after the search; the pipe is full from the start
  // and unread, so that flush waits until the signal has come.
  const outcome full = runin(english_dir, {"dormitory"});
  ASSERT_EQ(0, full.status) << tailof(full.err);
  ASSERT_GT(full.out.size(), 0u);
  ASSERT_LT(full.out.size(), 4096u);
  int outpipe[2];
  int errpipe[2];
  ASSERT_EQ(0, pipe(outpipe));
  ASSERT_EQ(0, pipe(errpipe));
  std::string filler;
  ASSERT_EQ(0, fcntl(outpipe[1], F_SETFL, O_NONBLOCK));
  const std::string block(4096, '.');
  while (write(outpipe[1], block.data(), block.size()) > 0) {
    filler += block;
  }
  ASSERT_EQ(0, fcntl(outpipe[1], F_SETFL, 0));
  launch l;
  l.args = {"dormitory"};
  l.cwd = english_dir;
  const pid_t pid = startlaunch(l, outpipe, errpipe);
  close(outpipe[1]);
  close(errpipe[1]);
  // The search has started, and then every thread sleeps: the flush waits.
  std::string err;
  char buf[65536];
  const std::string starting = "Starting (press '?' for status, 'h' for help)...\n";
  for (ssize_t n; err.find(starting) == std::string::npos && (n = read(errpipe[0], buf, sizeof buf)) > 0;) {
    err.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(std::string::npos, err.find(starting)) << tailof(err);
  EXPECT_TRUE(waitforstate(pid, 'S'));
  kill(pid, SIGINT);
  // Only once the signal has been taken is the output read on, so that the
  // flush cannot get its bytes out before the signal acts.
  EXPECT_TRUE(waitforsignaltaken(pid, SIGINT));
  std::string out;
  const int st = finishlaunch(pid, outpipe[0], errpipe[0], out, err);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGINT) << st;
  EXPECT_TRUE(endswith(err, starting + "\nInterrupted.\n")) << tailof(err);
  EXPECT_TRUE(filler + full.out == out) << "got " << out.size() - std::min(out.size(), filler.size())
                                        << " bytes after the filler, of " << full.out.size();
}

TEST(Robustness, SignalsWhileAWriteToTheTerminalWaits) {
  // A signal that comes while a write to a terminal or a full pipe waits
  // must not make that write fail: stdio would drop what it held, and the
  // run would end with a write error instead of going on (or ending by
  // the signal).
  tempdir dir;
  writedictionary(dir.path, shortwords());
  const std::string starting = onterminal("Starting (press '?' for status, 'h' for help)...\n");
  const std::string interrupted = onterminal("\nInterrupted.\n");
  struct waitcase {
    const char *name;
    int stops;       // times it is stopped and continued while the write waits
    bool drainfirst; // the output is read on before SIGINT comes
  };
  const waitcase cases[] = {
      // A wait that has written part of its bytes returns that part; stdio
      // then writes the rest, and that wait has written nothing yet.
      {"stopped and continued, then SIGINT while it still waits", 1, false},
      {"stopped and continued twice, then SIGINT once it writes on", 2, true},
  };
  for (const waitcase &c : cases) {
    SCOPED_TRACE(c.name);
    ptyrun run;
    ptystartwordloom(run, {millions_phrase}, dir.path);
    ASSERT_TRUE(ptyexpect(run, starting)) << visible(run.output);
    // The terminal is not read for now: its buffer fills and the
    // program's write waits.
    for (int k = 0; k < c.stops; k++) {
      ASSERT_TRUE(waitforstate(run.pid, 'S')) << "the search never waited for the terminal";
      kill(run.pid, SIGSTOP);
      ASSERT_TRUE(waitforstate(run.pid, 'T'));
      kill(run.pid, SIGCONT);
    }
    ASSERT_TRUE(waitforstate(run.pid, 'S'));
    if (c.drainfirst) {
      // It must go on as before: more anagrams come.
      const size_t before = run.output.size();
      while (run.output.size() < before + 65536 && ptyexpect(run, onterminal("\n"))) {
      }
      ASSERT_GE(run.output.size(), before + 65536) << tailof(run.output);
    }
    kill(run.pid, SIGINT);
    EXPECT_EQ(128 + SIGINT, ptyfinish(run)) << tailof(run.output);
    EXPECT_EQ(std::string::npos, run.output.find("Error writing")) << tailof(run.output);
    EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
    // Everything between the start and the message is anagrams, none lost.
    const size_t from = run.output.find(starting) + starting.size();
    if (!endswith(run.output, interrupted)) {
      ADD_FAILURE() << "no interruption at the end: " << tailof(run.output);
      continue;
    }
    std::string out = run.output.substr(from, run.output.size() - interrupted.size() - from);
    for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at)) {
      out.erase(at, 1);
    }
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(firstbytes(dir.path, {millions_phrase}, out.size()) == out)
        << "not the start of the full run; it ends " << tailof(out);
  }
}

} // namespace
