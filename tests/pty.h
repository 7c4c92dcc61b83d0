#pragma once

// Running code, or the built program, on a fresh pseudo-terminal as if a
// person sat at it: keys are written to the master, and whatever the child
// writes to the terminal is read back from it.  Every wait has a deadline
// and a child still running at the end is killed, so no test can hang.

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct ptyrun {
  pid_t pid = -1;
  int master = -1;
  struct termios initial {};  // the terminal's settings before the child ran
  std::string output;         // all the child has written to the terminal so far
  size_t seen = 0;            // how far ptyexpect() has matched in `output`
  ptyrun() = default;
  ~ptyrun();
  ptyrun(const ptyrun &) = delete;
  ptyrun &operator=(const ptyrun &) = delete;
};

// A pipe whose ends are neither 0, 1 nor 2, which the child's terminal
// takes over (the test may run with its standard streams closed), and which
// an exec'd program does not inherit.
void ptypipe(int fds[2]);

// Forks a child whose controlling terminal, standard input, output and error
// are the slave of a new pty; the child is the session leader and in the
// foreground.  `initial` is read before `child` runs.  `child` returns the
// exit code (or execs); the child never returns into the test.
void ptystart(ptyrun &run, const std::function<int()> &child);

// Writes `keys` to the master, as if typed.
void ptysend(const ptyrun &run, const std::string &keys);

// Reads until `text` appears in the output past what was matched before,
// and moves past it.  False if the child closed the terminal or the time
// ran out first.
bool ptyexpect(ptyrun &run, const std::string &text, int timeoutms = 10000);

// Reads everything until the child closes the terminal, then reaps it.
// Returns its exit code, 128 plus the signal that ended it, or -1 if it did
// not end in time (it is killed then).
int ptyfinish(ptyrun &run, int timeoutms = 20000);

// The terminal's settings now, read through the master.
struct termios ptysettings(const ptyrun &run);

// Every field of the settings, in hex, to compare and to show on failure.
std::string describetermios(const struct termios &t);

// `text` as it appears on the master: output processing turns each "\n"
// into "\r\n".
std::string onterminal(const std::string &text);

// The answer to the `?` key, read off the terminal: the words shown
// between "Testing '" and the next "'", and the outermost word, the one of
// the last status line ("Current word '...'") before them.
struct questionanswer {
  std::string fault;              // what did not come, with the output since; empty when all did
  std::string shown;              // the words as the answer shows them
  std::vector<std::string> words; // the same, split at the blanks
  std::string outermost;
};

// Presses `?` and reads the answer past what was matched before.
questionanswer askquestion(ptyrun &run);

// Runs the built wordloom on a pty in `cwd`, with standard input on
// /dev/null, so that keys can reach it only through /dev/tty.  With
// `outfile` non-empty its standard output goes to that file instead of the
// terminal; files it writes are limited to 64 MB.
void ptystartwordloom(ptyrun &run, const std::vector<std::string> &args, const std::string &cwd,
                      const std::string &outfile = "");
