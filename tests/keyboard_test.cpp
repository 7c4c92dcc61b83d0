#include "platform/platform.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "tests/pty.h"
#include "tests/support.h"

// ---- The decoder -------------------------------------------------------------

struct decodecase {
  std::string bytes;
  bool nomore;
  int16_t used;
  int16_t code;
  int16_t scan;
};

static void expectdecodes(const decodecase &c) {
  SCOPED_TRACE(visible(c.bytes) + (c.nomore ? " (nothing more)" : ""));
  const keydecoded k = decodekey(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                 static_cast<int16_t>(c.bytes.size()), c.nomore);
  EXPECT_EQ(c.used, k.used);
  EXPECT_EQ(c.code, k.code);
  EXPECT_EQ(c.scan, k.scan);
}

struct sequencecase {
  std::string bytes;
  int16_t scan;
};

// Every sequence the common terminals send for the keys we know.
static const std::vector<sequencecase> known_sequences = {
    // F1 to F5: VT100 and xterm, VT220, the Linux console.
    {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
    {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62},
    {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62},
    {"\x1b[15~", 63}, {"\x1b[[E", 63},
    {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
    {"\x1b[23~", 133}, {"\x1b[24~", 134},
    {"\x1b[H", 71}, {"\x1bOH", 71}, {"\x1b[1~", 71}, {"\x1b[7~", 71},
    {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75},
    {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOC", 77}, {"\x1bOD", 75},
    {"\x1b[5~", 73}, {"\x1b[6~", 81},
    {"\x1b[F", 79}, {"\x1bOF", 79}, {"\x1b[4~", 79}, {"\x1b[8~", 79},
    {"\x1b[2~", 82}, {"\x1b[3~", 83},
    // With modifiers (Ctrl, Shift, Alt), which are ignored.
    {"\x1b[1;5A", 72}, {"\x1b[1;2D", 75}, {"\x1b[1;5H", 71}, {"\x1b[3;5~", 83},
    {"\x1b[15;2~", 63}, {"\x1b[24;6~", 134}, {"\x1b[1;2P", 59}, {"\x1bO5S", 62},
};

TEST(DecodeKey, KnownSequencesBecomeExtendedKeys) {
  for (const sequencecase &s : known_sequences) {
    const int16_t n = static_cast<int16_t>(s.bytes.size());
    expectdecodes({s.bytes, false, n, 0, s.scan});
    // What follows the sequence is not part of it.
    expectdecodes({s.bytes + "q", false, n, 0, s.scan});
    expectdecodes({s.bytes + "\x1b[A", false, n, 0, s.scan});
  }
}

// A sequence may arrive in pieces; until it is complete the decoder must
// ask for more rather than make a key of its front.
TEST(DecodeKey, PartsOfASequenceWaitForTheWhole) {
  for (const sequencecase &s : known_sequences) {
    for (size_t n = 1; n < s.bytes.size(); n++) {
      expectdecodes({s.bytes.substr(0, n), false, 0, 0, 0});
    }
  }
}

TEST(DecodeKey, EscapeAndOtherBytes) {
  const std::vector<decodecase> cases = {
      // Ordinary bytes are keys of their own, whatever follows.
      {"q", false, 1, 'q', 0},
      {"Q", false, 1, 'Q', 0},
      {"?", false, 1, '?', 0},
      {"\r", false, 1, 13, 0},
      {"\x7f", false, 1, 127, 0},
      {"\xe9", false, 1, 0xe9, 0},
      {"a\x1b[A", false, 1, 'a', 0},
      {"[A", false, 1, '[', 0},
      // A NUL cannot be passed on as 0, which means "scan code follows".
      {std::string(1, '\0'), false, 1, 0, 3},
      // A lone Escape is a key once nothing more comes.
      {"\x1b", false, 0, 0, 0},
      {"\x1b", true, 1, 27, 0},
      // Escape, then an ordinary byte: 27, and the byte stays.
      {"\x1bq", false, 1, 27, 0},
      {"\x1b\x1b[A", false, 1, 27, 0},
      {"\x1b\r", false, 1, 27, 0},
      // Unknown sequences are read whole and count as one key.
      {"\x1b[99~", false, 5, 0, 0},
      {"\x1b[Z", false, 3, 0, 0},
      {"\x1b[E", false, 3, 0, 0},
      {"\x1b[?1;2c", false, 7, 0, 0},
      {"\x1b[<0;12;5M", false, 10, 0, 0},
      {"\x1b[1 q", false, 5, 0, 0},
      {"\x1b[[Z", false, 4, 0, 0},
      {"\x1bOx", false, 3, 0, 0},
      {"\x1b[99;2;3;4;5;6;7;8;9~q", false, 21, 0, 0},
      // Cut off when nothing more came: the bytes so far are one key.
      {"\x1b[", true, 2, 0, 0},
      {"\x1b[1;", true, 4, 0, 0},
      {"\x1bO", true, 2, 0, 0},
      {"\x1b[[", true, 3, 0, 0},
      // Broken off by a byte that cannot belong to it: that byte stays.
      {"\x1b[1\x1b[A", false, 3, 0, 0},
      {"\x1b[\r", false, 2, 0, 0},
      {"\x1b[[\x1b", false, 3, 0, 0},
      {"\x1bO\x7f", false, 2, 0, 0},
  };
  for (const decodecase &c : cases) {
    expectdecodes(c);
  }
}

// ---- The terminal, in a child on a pseudo-terminal ----------------------------

// The children report with plain write(): their stdio buffers are copies
// of the test's.
static void say(const std::string &s) {
  if (write(1, s.data(), s.size()) < 0) {
    _exit(120);
  }
}

// Where a job writes one byte once kbhit() has surely looked at the
// terminal while the job was in the background; -1 for no report.
static int LOOKEDINBACKGROUND = -1;

static int64_t coarsems() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Calls kbhit() as the search does, with short naps, until it answers.
static bool awaitkey(int timeoutms) {
  // kbhit() reads its coarse clock every 16 calls and looks at the terminal
  // once 10 ms have passed since its last look, which came before the job
  // found itself in the background: 16 calls after those 10 ms, it has.
  int64_t background = -1; // coarse time at which the background was seen
  int callsafter = 0;      // calls from 10 ms after it on
  for (int i = 0; i < timeoutms * 5; i++) {
    if (kbhit() != 0) {
      return true;
    }
    if (LOOKEDINBACKGROUND >= 0 && tcgetpgrp(0) != getpgrp()) {
      const int64_t now = coarsems();
      if (background < 0) {
        background = now;
      } else if (now >= background + 10 && ++callsafter == 16) {
        if (write(LOOKEDINBACKGROUND, "l", 1) != 1) {
          _exit(121);
        }
        LOOKEDINBACKGROUND = -1;
      }
    }
    usleep(200);
  }
  return false;
}

static bool ownsettingsset() {
  struct termios t;
  tcgetattr(0, &t);
  return (t.c_lflag & (ICANON | ECHO)) == 0 && (t.c_lflag & ISIG) != 0;
}

// Reports every key it reads: an ordinary key as its code, an extended key
// as "0+<kbhit between>:<scan code>".
static int reportkeys(int count) {
  keyboardstart();
  say("ready ");
  for (int i = 0; i < count; i++) {
    if (!awaitkey(10000)) {
      say("nokey ");
      return 1;
    }
    const int16_t k = getch();
    if (k == 0) {
      const int16_t between = kbhit();
      const int16_t scan = getch();
      say("0+" + std::to_string(between) + ":" + std::to_string(scan) + " ");
    } else {
      say(std::to_string(k) + " ");
    }
  }
  keyboardstop();
  say("end");
  return 0;
}

TEST(Keyboard, ReadsKeysFromTheTerminalWithoutEchoAndRestoresIt) {
  ptyrun run;
  ptystart(run, [] { return reportkeys(11); });
  ASSERT_TRUE(ptyexpect(run, "ready ")) << visible(run.output);
  const struct termios during = ptysettings(run);
  EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO));
  EXPECT_EQ(0u, during.c_iflag & (ICRNL | IXON));
  EXPECT_NE(0u, during.c_lflag & ISIG);
  EXPECT_NE(0u, during.c_oflag & OPOST);
  EXPECT_EQ(1, during.c_cc[VMIN]);
  // Enter stays 13 and Ctrl-S is a key; the lone Escape at the end is a
  // key once nothing follows it.
  ptysend(run, "a\x1b[A\x1b[1;5B\x1bOP\x1b[[A\r\x13\x1b");
  EXPECT_TRUE(ptyexpect(run, "97 0+1:72 0+1:80 0+1:59 0+1:59 13 19 27 ")) << visible(run.output);
  // With nothing after it, the scan code alone keeps kbhit() true.
  ptysend(run, "\x1b[24~");
  EXPECT_TRUE(ptyexpect(run, "0+1:134 ")) << visible(run.output);
  ptysend(run, "\x1bx");
  EXPECT_TRUE(ptyexpect(run, "27 120 end")) << visible(run.output);
  EXPECT_EQ(0, ptyfinish(run)) << visible(run.output);
  EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
}

TEST(Keyboard, KeysTypedBeforeTheStartAreAnsweredAtTheFirstLook) {
  int go[2];
  ptypipe(go);
  ptyrun run;
  ptystart(run, [&] {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) {
      return 1;
    }
    keyboardstart();
    // One call only: the first look must not wait for the counter or clock.
    const int16_t hit = kbhit();
    const int16_t key = hit != 0 ? getch() : -2;
    keyboardstop();
    say("hit=" + std::to_string(hit) + " key=" + std::to_string(key) + " ");
    return 0;
  });
  close(go[0]);
  ptysend(run, "q");
  // The echo shows the key has reached the terminal before the start.
  ASSERT_TRUE(ptyexpect(run, "q")) << visible(run.output);
  ASSERT_EQ(1, write(go[1], "g", 1));
  close(go[1]);
  EXPECT_TRUE(ptyexpect(run, "hit=1 key=113 ")) << visible(run.output);
  EXPECT_EQ(0, ptyfinish(run));
}

// ---- Every way out leaves the terminal as it was ----------------------------

static void marker(int) {}

// Waits for a key the way the pause does, reports what came back, and then
// goes on as the rest of the search would.
static int interruptedwait() {
  keyboardstart();
  say(ownsettingsset() ? "ready " : "notset ");
  const int16_t k = getch();
  say("key=" + std::to_string(k) + " sig=" + std::to_string(INTERRUPTED) + " ");
  for (int i = 0; i < 10000; i++) {
    kbhit();
    usleep(1000);
  }
  return 0;
}

// As the driver ends a run: stop the keyboard, report, end by the signal.
static int interruptedrun() {
  struct sigaction mine {};
  mine.sa_handler = marker;
  sigaction(SIGTERM, &mine, nullptr);
  sigaction(SIGHUP, &mine, nullptr);
  keyboardstart();
  say(ownsettingsset() ? "ready " : "notset ");
  const int16_t k = getch();
  keyboardstop();
  struct sigaction now {};
  sigaction(INTERRUPTED, nullptr, &now);
  say("key=" + std::to_string(k) + " sig=" + std::to_string(INTERRUPTED) +
      (now.sa_handler == marker ? " putback " : " lost "));
  endifinterrupted();
  say("survived");
  return 0;
}

static int closedpipe() {
  keyboardstart();
  say(ownsettingsset() ? "ready " : "notset ");
  int p[2];
  if (pipe(p) != 0) {
    return 1;
  }
  close(p[0]);
  if (write(p[1], "x", 1) < 0) {
    say("survived");
  }
  return 0;
}

static int quitkey() {
  // A core file is no business of the test.
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  return interruptedwait();
}

static int errorexit() {
  keyboardstart();
  say(ownsettingsset() ? "ready " : "notset ");
  // An error in the middle of the search ends the process through exit().
  std::exit(255);
}

static int normalend() {
  keyboardstart();
  say(ownsettingsset() ? "ready " : "notset ");
  keyboardstop();
  endifinterrupted();
  return 0;
}

struct endingcase {
  const char *name;
  int (*child)();
  std::vector<std::string> keys;  // typed one after another
  std::vector<std::string> seen;  // what must appear after each of them
  int signal;                     // sent after the keys, 0 for none
  int status;
};

TEST(Keyboard, EveryEndRestoresTheTerminal) {
  const std::vector<endingcase> cases = {
      {"second Ctrl-C ends at once", interruptedwait, {"\x03", "\x03"}, {"key=-1 sig=2 ", ""}, 0, 130},
      {"SIGTERM, then the driver's end", interruptedrun, {}, {}, SIGTERM, 143},
      {"SIGHUP, then the driver's end", interruptedrun, {}, {}, SIGHUP, 129},
      {"closed pipe", closedpipe, {}, {}, 0, 128 + SIGPIPE},
      {"Ctrl-\\", quitkey, {"\x1c"}, {""}, 0, 128 + SIGQUIT},
      {"error exit", errorexit, {}, {}, 0, 255},
      {"normal end", normalend, {}, {}, 0, 0},
  };
  for (const endingcase &c : cases) {
    SCOPED_TRACE(c.name);
    ptyrun run;
    ptystart(run, c.child);
    ASSERT_TRUE(ptyexpect(run, "ready ")) << visible(run.output);
    for (size_t i = 0; i < c.keys.size(); i++) {
      ptysend(run, c.keys[i]);
      EXPECT_TRUE(ptyexpect(run, c.seen[i])) << visible(run.output);
    }
    if (c.signal != 0) {
      kill(run.pid, c.signal);
      EXPECT_TRUE(ptyexpect(run, "key=-1 sig=" + std::to_string(c.signal) + " putback "))
          << visible(run.output);
    }
    EXPECT_EQ(c.status, ptyfinish(run)) << visible(run.output);
    EXPECT_EQ(std::string::npos, run.output.find("survived")) << visible(run.output);
    EXPECT_EQ(describetermios(run.initial), describetermios(ptysettings(run)));
  }
}

// ---- Job control --------------------------------------------------------------

// A small shell on the terminal: it runs `job` in a process group of its
// own, in the foreground, and obeys one-letter commands typed on lines:
// "b" continues the job in the background, "f" brings it to the
// foreground, "r" checks that the job runs and reads a line itself.  Each
// time the job stops or ends it reports whether the terminal is in its
// original mode.
static int jobshell(int (*job)()) {
  struct termios original;
  tcgetattr(0, &original);
  signal(SIGTTOU, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    _exit(job());
  }
  setpgid(pid, pid);
  tcsetpgrp(0, pid);
  for (;;) {
    int st = 0;
    if (waitpid(pid, &st, WUNTRACED) < 0) {
      return 1;
    }
    tcsetpgrp(0, getpgrp());
    struct termios now;
    tcgetattr(0, &now);
    const bool same = describetermios(now) == describetermios(original);
    if (!WIFSTOPPED(st)) {
      say(WIFEXITED(st) ? "[exit " + std::to_string(WEXITSTATUS(st)) + "] " : "[killed] ");
      say(same ? "[same] " : "[changed] ");
      return 0;
    }
    say(same ? "[stopped, restored] " : "[stopped, raw] ");
    char line[64];
    for (;;) {
      const ssize_t n = read(0, line, sizeof line);
      if (n <= 0) {
        return 1;
      }
      if (line[0] == 'f') {
        tcsetpgrp(0, pid);
        kill(-pid, SIGCONT);
        break;
      }
      if (line[0] == 'b') {
        kill(-pid, SIGCONT);
        say("[bg] ");
      } else if (line[0] == 'r') {
        // The job must neither have stopped (on SIGTTIN or SIGTTOU) nor
        // taken what is typed now.
        const pid_t r = waitpid(pid, &st, WNOHANG | WUNTRACED);
        const ssize_t m = read(0, line, sizeof line);
        say(std::string(r == 0 ? "[running] " : "[not running] ") + "[shell read " +
            std::string(line, m > 0 ? static_cast<size_t>(m) : 0) + "] ");
      }
    }
  }
}

TEST(Keyboard, CtrlZRestoresAndFgSetsAgainWhileTheBackgroundLeavesKeysAlone) {
  int looked[2];
  ptypipe(looked);
  LOOKEDINBACKGROUND = looked[1];
  ptyrun run;
  ptystart(run, [] { return jobshell([] { return reportkeys(2); }); });
  LOOKEDINBACKGROUND = -1;
  close(looked[1]);
  ASSERT_TRUE(ptyexpect(run, "ready ")) << visible(run.output);
  ptysend(run, "a");
  ASSERT_TRUE(ptyexpect(run, "97 ")) << visible(run.output);
  ptysend(run, "\x1a");
  ASSERT_TRUE(ptyexpect(run, "[stopped, restored] ")) << visible(run.output);
  // Lines, since the shell reads the terminal in its own (canonical) mode.
  ptysend(run, "b\n");
  ASSERT_TRUE(ptyexpect(run, "[bg] ")) << visible(run.output);
  // Typed only once the job has looked at the terminal from the background.
  pollfd p = {looked[0], POLLIN, 0};
  char byte = 0;
  ASSERT_TRUE(poll(&p, 1, 10000) == 1 && read(looked[0], &byte, 1) == 1)
      << "no word from the job that it looked from the background (stopped?): " << visible(run.output);
  close(looked[0]);
  ptysend(run, "r\nzz\n");
  EXPECT_TRUE(ptyexpect(run, "[running] [shell read zz")) << visible(run.output);
  EXPECT_NE(0u, ptysettings(run).c_lflag & ICANON) << "the background job set the terminal";
  ptysend(run, "f\n");
  // Back in the foreground our mode comes back; wait for it before typing.
  bool ours = false;
  for (int i = 0; i < 500 && !ours; i++) {
    ours = (ptysettings(run).c_lflag & (ICANON | ECHO)) == 0;
    usleep(10000);
  }
  EXPECT_TRUE(ours);
  ptysend(run, "x");
  EXPECT_TRUE(ptyexpect(run, "120 end[exit 0] [same] ")) << visible(run.output);
  EXPECT_EQ(0, ptyfinish(run)) << visible(run.output);
}

// ---- Without a terminal ------------------------------------------------------

// As in CI or cron: a new session has no controlling terminal.
static int withoutterminal() {
  if (setsid() < 0) {
    return 10;
  }
  // What the caller ignores (nohup) stays ignored.
  signal(SIGHUP, SIG_IGN);
  keyboardstart();
  raise(SIGHUP);
  if (INTERRUPTED != 0) {
    return 15;
  }
  for (int i = 0; i < 100000; i++) {
    if (kbhit() != 0) {
      return 11;
    }
  }
  if (getch() != -1) {
    return 12;
  }
  // The interruption works all the same, and only while started.
  raise(SIGINT);
  if (INTERRUPTED != SIGINT) {
    return 13;
  }
  keyboardstop();
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == SIG_DFL ? 0 : 14;
}

TEST(Keyboard, WithoutATerminalThereAreNoKeys) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    _exit(withoutterminal());
  }
  int st = 0;
  pid_t r = 0;
  for (int i = 0; i < 10000 && r == 0; i++) {
    r = waitpid(pid, &st, WNOHANG);
    usleep(1000);
  }
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    FAIL() << "the child hung";
  }
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(0, WEXITSTATUS(st)) << "see the return codes of withoutterminal()";
}
