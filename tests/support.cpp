/*
 * Builds test fixtures, captures output and runs programs. capture() works inside the test
 * process: it points descriptors 1 and 2 at temporary files and turns an exit into an exception.
 * runcommand() instead forks, connects the child to two pipes and collects its status. Fixture
 * word files go from writedictionary() through writewords() and encodewordfile() to writebytes(),
 * while fillstore() and openbytes() set the process-wide dictionary state directly.
 */
#include "tests/support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/driver.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/search.h"
#include "output/output.h"
#include "settings/settings.h"

std::string visible(const std::string &s) {
  std::string r;
  // Unsigned, so that bytes from 128 up do not turn negative, which would print as \xFFFFFF80 and
  // the like. The backslash is doubled below to keep a real "\n" in the text apart from a newline.
  for (const unsigned char c : s) {
    switch (c) {
    case '\n': r += "\\n"; break;
    case '\b': r += "\\b"; break;
    case '\t': r += "\\t"; break;
    case '\\': r += "\\\\"; break;
    default:
      if (c < 32 || c >= 127) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        r += buf;
      } else {
        r += static_cast<char>(c);
      }
    }
  }
  return r;
}

bool endswith(const std::string &s, const std::string &tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a longer
  // `tail`.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

tempdir::tempdir() {
  const char *base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/wordloom-test-XXXXXX";
  // mkdtemp() writes the final name over the X's, so it needs a writable buffer with its own
  // terminator.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path = buf.data();
}

tempdir::~tempdir() {
  // Both calls report through `ec` instead of throwing out of a destructor. The owner's
  // permissions are added back first, since a folder without them could not be listed or emptied.
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

void writebytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // One check covers a failed open too, because writing to an unopened stream sets its error
  // state.
  if (!f) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string readtext(const std::string &path) {
  // A file that cannot be opened reads as an empty string, which runfailing() relies on when no
  // log was written.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> packcodes(const std::vector<int> &codes) {
  std::vector<uint8_t> bytes;
  // Starting at 8, as if a byte were full, makes the first bit append a byte, and no codes give no
  // bytes. The codes 1 and 2 are the bits 00001 00010 and pack into 0x08 0x80.
  int used = 8;
  for (const int code : codes) {
    for (int bit = 4; bit >= 0; bit--) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if (((code >> bit) & 1) != 0) {
        bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80 >> used));
      }
      used++;
    }
  }
  return bytes;
}

void openbytes(const std::vector<uint8_t> &bytes) {
  FILE *f = std::tmpfile();
  if (!bytes.empty()) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  std::rewind(f);
  WORDFILE = f;
  in_index = 0;
}

void writewords(const std::string &dir, int16_t len, const std::vector<std::string> &words) {
  std::vector<wordentry> entries;
  for (const std::string &w : words) {
    const bool marked = !w.empty() && w[0] == '*';
    entries.push_back({marked ? w.substr(1) : w, marked});
  }
  writebytes(dir + "/" + std::to_string(len) + ".cmp", encodewordfile(len, entries));
}

void writedictionary(const std::string &dir, const std::vector<std::string> &words) {
  std::map<int, std::vector<std::string>> bylen;
  for (const std::string &w : words) {
    const size_t n = !w.empty() && w[0] == '*' ? w.size() - 1 : w.size();
    bylen[static_cast<int>(n)].push_back(w);
  }
  for (int16_t len = 1; len <= longest_word; len++) {
    // The lookup creates an empty list for a length without words, and that is what gets written
    // for the short lengths. Words longer than longest_word are dropped.
    std::vector<std::string> &list = bylen[len];
    if (len > short_words && list.empty()) {
      continue;
    }
    // The mark is left out of the comparison, because "*" sorts before the letters and "*TEA"
    // would land ahead of "SEA".
    std::sort(list.begin(), list.end(), [](const std::string &a, const std::string &b) {
      return (a[0] == '*' ? a.substr(1) : a) < (b[0] == '*' ? b.substr(1) : b);
    });
    writewords(dir, len, list);
  }
}

std::vector<std::string> shortwords() {
  std::vector<std::string> words;
  const std::string letters = "ABCD";
  for (const char a : letters) {
    words.push_back(std::string(1, a));
    for (const char b : letters) {
      words.push_back(std::string{a, b});
      for (const char c : letters) {
        words.push_back(std::string{a, b, c});
      }
    }
  }
  return words;
}

void fillstore(const std::vector<std::string> &words) {
  for (int len = 1; len <= longest_word; len++) {
    std::vector<std::string> mine;
    for (const std::string &w : words) {
      if (w.size() == static_cast<size_t>(len)) {
        mine.push_back(w);
      }
    }
    if (mine.empty()) {
      continue;
    }
    COUNTS[len] = static_cast<int32_t>(mine.size());
    // Each word has a slot of len + 1 bytes, so word j of length 3 starts at byte 4 * j. The
    // zeroed memory supplies the terminators and one empty slot after the last word.
    WORDS[len] = static_cast<char *>(std::calloc(mine.size() + 1, static_cast<size_t>(len) + 1));
    for (size_t j = 0; j < mine.size(); j++) {
      std::memcpy(WORDS[len] + j * static_cast<size_t>(len + 1), mine[j].c_str(), mine[j].size());
    }
  }
}

// Reads everything from a descriptor until it is closed.
static std::string drain(int fd) {
  std::string r;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    r.append(buf, static_cast<size_t>(n));
  }
  return r;
}

void throwingexit(int code) { throw exitcalled{code}; }

captured capture(const std::function<void()> &body) {
  // Text buffered before the call must leave now, or it would end up in the captured files.
  std::fflush(stdout);
  std::fflush(stderr);
  FILE *outfile = std::tmpfile();
  FILE *errfile = std::tmpfile();
  const int savedout = dup(1);
  const int savederr = dup(2);
  dup2(fileno(outfile), 1);
  dup2(fileno(errfile), 2);
  captured result{-1, "", ""};
  void (*const oldhook)(int) = ENDHOOK;
  ENDHOOK = throwingexit;
  try {
    body();
  } catch (const exitcalled &e) {
    result.code = e.code;
  }
  ENDHOOK = oldhook;
  // Flushing has to precede the switch back, or the body's last output would go to the real
  // streams.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedout, 1);
  dup2(savederr, 2);
  close(savedout);
  close(savederr);
  // Descriptor 1 shares its file offset with `outfile`, and the body's writes left it at the end;
  // the same holds for descriptor 2 and `errfile`.
  std::rewind(outfile);
  std::rewind(errfile);
  result.out = drain(fileno(outfile));
  result.err = drain(fileno(errfile));
  std::fclose(outfile);
  std::fclose(errfile);
  return result;
}

void resetall() {
  resetsettings();
  restoredisplay();
  resetdictionary();
  resetplanner();
  resetsearch();
  resetoutput();
}

std::string usagetext() {
  std::string s;
  for (const char *const *line = USAGESTRINGS; *line != nullptr; line++) {
    s += *line;
  }
  return s;
}

std::pair<std::string, std::string> splitbanner(const std::string &err) {
  const size_t nl = err.find('\n');
  if (nl == std::string::npos) {
    return {err, ""};
  }
  return {err.substr(0, nl + 1), err.substr(nl + 1)};
}

void execcommand(const std::string &program, const std::vector<std::string> &args) {
  // The pointers refer to the strings of `program` and `args`, which stay alive until execv()
  // replaces the process. The environment is kept, so variables set by a `setup` reach the
  // program.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
}

void execwordloom(const std::vector<std::string> &args) { execcommand(WORDLOOM_BINARY, args); }

runresult runwordloom(const std::vector<std::string> &args, const std::string &cwd) {
  return runcommand(WORDLOOM_BINARY, args, cwd);
}

runresult runwordloom(const std::vector<std::string> &args, const std::string &cwd,
                      const std::function<void()> &setup) {
  return runcommand(WORDLOOM_BINARY, args, cwd, setup);
}

runresult runcommand(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
  return runcommand(program, args, cwd, nullptr);
}

runresult runcommand(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                     const std::function<void()> &setup) {
  int outpipe[2];
  int errpipe[2];
  if (pipe(outpipe) != 0 || pipe(errpipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int nul = open("/dev/null", O_RDONLY);
    dup2(nul, 0);
    dup2(outpipe[1], 1);
    dup2(errpipe[1], 2);
    close(outpipe[0]);
    close(errpipe[0]);
    if (chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    // No controlling terminal, so the keyboard layer finds no keys, as in CI.
    setsid();
    if (setup) {
      setup();
    }
    execcommand(program, args);
    // _exit() skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(127);
  }
  // While the parent held the write ends open, its reads would never see the end of the streams.
  close(outpipe[1]);
  close(errpipe[1]);
  runresult r{-1, "", ""};
  // Both pipes are read as data comes. Reading one to its end first could hang, with the child
  // blocked on the other once that is full.
  pollfd fds[2] = {{outpipe[0], POLLIN, 0}, {errpipe[0], POLLIN, 0}};
  char buf[65536];
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (pollfd &p : fds) {
      // A closed pipe may report POLLHUP without POLLIN, so that also leads to a read, whose 0
      // closes the descriptor. poll() ignores entries set to -1.
      if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = read(p.fd, buf, sizeof buf);
        if (n > 0) {
          (&p == &fds[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
        } else {
          close(p.fd);
          p.fd = -1;
          open--;
        }
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by signal 9, for example, gives 128 + 9 = 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}
