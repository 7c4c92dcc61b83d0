/*
 * Starts a child on a new pseudo-terminal, types at it and gathers what it prints, all through one
 * ptyrun. ptystart fills in the pid, the master and the initial settings, so it comes before the
 * other calls that take a ptyrun. ptyexpect and ptyfinish both read through readsome, which
 * appends to `output`; ptyexpect alone moves `seen`, and askquestion relies on that mark to cut
 * its answer out of the text.
 */
#include "tests/pty.h"

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "tests/support.h"

static int64_t nowms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A pid above 0 means a child not yet reaped: it is killed first, or waitpid could block for as
// long as it runs.
ptyrun::~ptyrun() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) {
    close(master);
  }
}

void ptypipe(int fds[2]) {
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  for (int i = 0; i < 2; i++) {
    // Duplicates to the lowest free descriptor from 3 up and sets close-on-exec in the same call;
    // the original is then closed.
    const int high = fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    if (high < 0) {
      throw std::runtime_error("cannot move a pipe above 2");
    }
    close(fds[i]);
    fds[i] = high;
  }
}

void ptystart(ptyrun &run, const std::function<int()> &child) {
  // The child waits on this pipe until `initial` has been read, so that
  // nothing it does can have changed the settings yet.
  int gate[2];
  ptypipe(gate);
  // Unflushed test output must not be written a second time by the child.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&run.master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    throw std::runtime_error("forkpty failed");
  }
  if (pid == 0) {
    close(gate[1]);
    char go;
    // Ends on the byte or on end of file; the child closed its own write end above because end of
    // file could not come while that was open.
    while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
    }
    close(gate[0]);
    // _exit skips the exit handlers and the stdio flushing that the child inherited from the test
    // process.
    _exit(child());
  }
  run.pid = pid;
  close(gate[0]);
  tcgetattr(run.master, &run.initial);
  fcntl(run.master, F_SETFD, FD_CLOEXEC);
  const char go = 'g';
  if (write(gate[1], &go, 1) != 1) {
    throw std::runtime_error("cannot release the child");
  }
  close(gate[1]);
}

void ptysend(const ptyrun &run, const std::string &keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = write(run.master, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      throw std::runtime_error("cannot write to the pty");
    }
    done += static_cast<size_t>(n);
  }
}

// Reads what is there within `waitms`; false once the child has closed the
// terminal (Linux reports that on the master as EIO).
static bool readsome(ptyrun &run, int waitms) {
  struct pollfd p = {run.master, POLLIN, 0};
  // poll takes a negative timeout as no limit, hence the clamp to 0.
  const int ready = poll(&p, 1, waitms < 0 ? 0 : waitms);
  if (ready < 0) {
    return errno == EINTR;
  }
  if (ready == 0) {
    return true;
  }
  char buf[4096];
  const ssize_t n = read(run.master, buf, sizeof buf);
  if (n > 0) {
    run.output.append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

// Searches before it looks at the clock, so text already read matches even with no time left. Each
// search starts again at `seen`, so a text split over two reads is still found, and a failure
// leaves `seen` where it was.
bool ptyexpect(ptyrun &run, const std::string &text, int timeoutms) {
  const int64_t deadline = nowms() + timeoutms;
  for (;;) {
    const size_t at = run.output.find(text, run.seen);
    if (at != std::string::npos) {
      run.seen = at + text.size();
      return true;
    }
    const int64_t left = deadline - nowms();
    if (left <= 0 || !readsome(run, static_cast<int>(left))) {
      return false;
    }
  }
}

// Drains first, since a child blocked on a full terminal would never exit. Closing the terminal
// can come before the exit itself, so waitpid is then polled about every millisecond up to the
// same deadline.
int ptyfinish(ptyrun &run, int timeoutms) {
  const int64_t deadline = nowms() + timeoutms;
  bool open = true;
  while (open) {
    const int64_t left = deadline - nowms();
    if (left <= 0) {
      break;
    }
    open = readsome(run, static_cast<int>(left));
  }
  int st = 0;
  for (;;) {
    const pid_t r = waitpid(run.pid, &st, WNOHANG);
    if (r == run.pid) {
      break;
    }
    if (r < 0 || nowms() >= deadline) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, nullptr, 0);
      run.pid = -1;
      return -1;
    }
    usleep(1000);
  }
  // The pid is free for reuse once reaped, so the destructor must not signal it.
  run.pid = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

struct termios ptysettings(const ptyrun &run) {
  struct termios t {};
  tcgetattr(run.master, &t);
  return t;
}

std::string describetermios(const struct termios &t) {
  // Just enough: 31 fixed characters, four 32-bit flags of up to 8 digits and the final NUL make
  // 64.
  char buf[64];
  std::snprintf(buf, sizeof buf, "iflag=%lx oflag=%lx cflag=%lx lflag=%lx cc=",
                static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
                static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag));
  std::string r = buf;
  for (const cc_t c : t.c_cc) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(c));
    r += buf;
  }
  return r;
}

std::string onterminal(const std::string &text) {
  std::string r;
  for (const char c : text) {
    if (c == '\n') {
      r += '\r';
    }
    r += c;
  }
  return r;
}

// After "Current word 'CAT'" and "Testing 'CAT DOG'", `shown` is "CAT DOG", `words` holds CAT and
// DOG, and `outermost` is CAT.
questionanswer askquestion(ptyrun &run) {
  questionanswer answer;
  ptysend(run, "?");
  if (!ptyexpect(run, "Testing '")) {
    answer.fault = "no answer: " + visible(run.output.substr(run.seen));
    return answer;
  }
  const size_t from = run.seen;
  if (!ptyexpect(run, "'")) {
    answer.fault = "no end to the answer: " + visible(run.output.substr(from));
    return answer;
  }
  answer.shown = run.output.substr(from, run.seen - 1 - from);
  const std::string head = "Current word '";
  const size_t line = run.output.rfind(head, from);
  if (line == std::string::npos) {
    answer.fault = "no status line before the answer '" + answer.shown + "'";
    return answer;
  }
  const size_t wordstart = line + head.size();
  answer.outermost = run.output.substr(wordstart, run.output.find('\'', wordstart) - wordstart);
  size_t at = 0;
  for (size_t blank; (blank = answer.shown.find(' ', at)) != std::string::npos; at = blank + 1) {
    answer.words.push_back(answer.shown.substr(at, blank - at));
  }
  answer.words.push_back(answer.shown.substr(at));
  return answer;
}

void ptystartwordloom(ptyrun &run, const std::vector<std::string> &args, const std::string &cwd,
                      const std::string &outfile) {
  ptystart(run, [&]() -> int {
    // Comes before the open below, so that a relative `outfile` is created in `cwd`.
    if (chdir(cwd.c_str()) != 0) {
      return 127;
    }
    // A search that fails to stop must not fill the disk before it is killed.
    const struct rlimit filesize = {64L << 20, 64L << 20};
    setrlimit(RLIMIT_FSIZE, &filesize);
    const int nul = open("/dev/null", O_RDONLY);
    if (nul < 0 || dup2(nul, 0) < 0) {
      return 127;
    }
    close(nul);
    if (!outfile.empty()) {
      const int fd = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) {
        return 127;
      }
      close(fd);
    }
    execwordloom(args);
    return 127;
  });
}
