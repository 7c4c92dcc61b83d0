// The console keyboard on a Linux terminal: the terminal in no-echo mode
// while the search runs, the key bytes read from it (decoded by
// keydecoder.cpp), and signal handling that never leaves it in that mode.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

volatile sig_atomic_t INTERRUPTED = 0;

// kbhit() runs for every candidate that passes the outermost level's quick
// test and for every 64th candidate tried below it, millions of times on a
// long phrase, so it counts calls before it even reads the clock, and it
// looks at the terminal only every look_ms milliseconds.  A key is still
// answered well within 50 ms.
static const int32_t calls_per_clock = 16;
static const int64_t look_ms = 10;

// How long an Escape waits for the rest of a sequence.  Terminals send a
// sequence in one write, so the bytes follow at once; a person does not type
// that fast.
static const int escape_wait_ms = 30;

static const int16_t in_buf_size = 64;

static int ttyfd = -1;                    // /dev/tty, while the keyboard is started
static pid_t ourgroup = 0;                // our process group, to compare with the foreground
static struct termios savedtermios;       // the terminal's settings before we changed them
static volatile sig_atomic_t rawset = 0;  // 1 while our settings are in force
static bool started = false;             // between keyboardstart() and keyboardstop()
static bool atexitdone = false;          // the restore is registered with atexit

static uint8_t inbuf[in_buf_size];          // bytes read but not yet handed out
static int16_t inlen = 0;
static int16_t pendingscan = -1;          // scan code due after a 0, or -1
static int32_t callcount = 0;
static int64_t lastlook = 0;

// The signals we handle while the search runs, with what they meant before.
static const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT};
static const int handled_count = sizeof handled_signals / sizeof handled_signals[0];
static struct sigaction oldactions[handled_count];
static bool installed[handled_count];

static sigset_t handledset() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : handled_signals) {
    sigaddset(&set, sig);
  }
  return set;
}

// The state that the handlers touch is changed outside them only in here,
// with the handled signals blocked, so that a handler never sees it half
// done.  `change` is given the signal mask from before, to wait with.
template <typename F> static void withhandledblocked(const F &change) {
  const sigset_t set = handledset();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  change(old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Everything from here to the handlers is async-signal-safe: tcgetattr,
// tcsetattr, tcgetpgrp, sigaction, sigprocmask, sigemptyset, sigaddset,
// memset, raise and _exit only.

// Puts our settings on the terminal if it is ours to change.  The saved
// settings are read afresh each time, since the user may have changed them
// while we were stopped.
static bool enterraw() {
  if (rawset != 0) {
    return true;
  }
  if (ttyfd < 0) {
    return false;
  }
  // A background process that sets the terminal is stopped by SIGTTOU.
  if (tcgetpgrp(ttyfd) != ourgroup) {
    return false;
  }
  struct termios t;
  if (tcgetattr(ttyfd, &t) != 0) {
    return false;
  }
  savedtermios = t;
  // ISIG stays, so Ctrl-C and Ctrl-Z remain signals, and OPOST stays, so
  // "\n" still returns the carriage.  ICRNL goes so Enter arrives as 13,
  // IXON so Ctrl-S and Ctrl-Q are keys and do not freeze the output.
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // TCSANOW and no flush: keys typed before the search started still count.
  if (tcsetattr(ttyfd, TCSANOW, &t) != 0) {
    return false;
  }
  rawset = 1;
  return true;
}

// Idempotent.  SIGTTOU is blocked around the change, so the restore goes
// through even if we have somehow ended up in the background, rather than
// stopping the process with the terminal left in our mode.
static void restoreterminal() {
  if (rawset == 0) {
    return;
  }
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(ttyfd, TCSANOW, &savedtermios);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  rawset = 0;
}

[[noreturn]] static void dieby(int sig) {
  restoreterminal();
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Not reached: the default action of every signal we raise ends the process.
  _exit(128 + sig);
}

// SIGINT, SIGTERM, SIGHUP: the search stops at its next candidate and the
// driver reports it, so nothing found so far is lost.  A second one means
// the user does not want to wait.
static void oninterrupt(int sig) {
  if (INTERRUPTED != 0) {
    dieby(sig);
  }
  INTERRUPTED = sig;
}

// SIGQUIT, SIGPIPE: end as the default would, with the terminal restored.
static void onfatal(int sig) { dieby(sig); }

// SIGTSTP: give the shell its terminal back before stopping.
static void onstop(int) {
  const int saved = errno;
  restoreterminal();
  struct sigaction dfl;
  struct sigaction ours;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued.  SIGCONT is blocked in here; its handler runs on return and
  // sets our mode again if we came back in the foreground.
  sigaction(SIGTSTP, &ours, nullptr);
  errno = saved;
}

// SIGCONT: after `fg` the terminal is ours again; after `bg` it is not, and
// kbhit() takes it up once we are brought to the foreground.
static void oncontinue(int) {
  const int saved = errno;
  enterraw();
  errno = saved;
}

// Called with the handled signals blocked: ours is set and the old action
// read in one call, and a signal the caller ignores (nohup, a background
// job of a script) is ignored again at once; one that came in between
// waits, blocked, and is then dropped as an ignored one is.  Only SIGCONT
// cannot be meant to be ignored.
static void installhandlers() {
  const sigset_t mask = handledset();
  for (int i = 0; i < handled_count; i++) {
    const int sig = handled_signals[i];
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
      act.sa_handler = oninterrupt;
    } else if (sig == SIGTSTP) {
      act.sa_handler = onstop;
    } else if (sig == SIGCONT) {
      act.sa_handler = oncontinue;
    } else {
      act.sa_handler = onfatal;
    }
    // No handler interrupts another.  SA_RESTART, so that a write of the
    // output that waits on a slow terminal or a full pipe is not cut short
    // by Ctrl-Z or a stop and continue (stdio would drop what it held); the
    // wait of the pause is a ppoll(), which is never restarted, so a
    // signal still ends it and the search sees why.
    act.sa_mask = mask;
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, &oldactions[i]);
    const bool ignored = (oldactions[i].sa_flags & SA_SIGINFO) == 0 && oldactions[i].sa_handler == SIG_IGN;
    installed[i] = !ignored || sig == SIGCONT;
    if (!installed[i]) {
      sigaction(sig, &oldactions[i], nullptr);
    }
  }
}

static void putbackhandlers() {
  for (int i = 0; i < handled_count; i++) {
    if (installed[i]) {
      sigaction(handled_signals[i], &oldactions[i], nullptr);
      installed[i] = false;
    }
  }
}

static void restoreatexit() {
  withhandledblocked([](const sigset_t &) { restoreterminal(); });
}

static bool inforeground() { return tcgetpgrp(ttyfd) == ourgroup; }

// The terminal hung up or went away: from now on there are no keys.
static void losetty() {
  withhandledblocked([](const sigset_t &) {
    restoreterminal();
    close(ttyfd);
    ttyfd = -1;
  });
}

// Reads whatever is waiting, without blocking (the descriptor is
// non-blocking).  Called only in the foreground, where reading cannot stop
// us with SIGTTIN.
static void readwaiting() {
  if (inlen >= in_buf_size) {
    return;
  }
  const ssize_t n = read(ttyfd, inbuf + inlen, static_cast<size_t>(in_buf_size - inlen));
  if (n > 0) {
    inlen = static_cast<int16_t>(inlen + n);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    losetty();
  }
}

// A look at the terminal: take it up if it has become ours, and read.
static void lookatterminal() {
  if (!inforeground()) {
    return;
  }
  if (rawset == 0) {
    bool ours = false;
    withhandledblocked([&](const sigset_t &) { ours = enterraw(); });
    if (!ours) {
      return;
    }
  }
  readwaiting();
}

// Waits up to `timeoutms` (-1: without end) for bytes from the terminal, or
// until a signal comes.  In the background the keys belong to the
// foreground job, so it only sleeps in short steps until that changes.
static void waitforbytes(int timeoutms) {
  // Checked with the signals blocked and waited on with them unblocked in
  // one step, so an interrupt cannot slip in between and leave us waiting.
  withhandledblocked([timeoutms](const sigset_t &old) {
    if (INTERRUPTED != 0 || ttyfd < 0) {
      return;
    }
    const bool ours = inforeground() && enterraw();
    int wait = timeoutms;
    if (!ours && (wait < 0 || wait > 100)) {
      wait = 100;
    }
    struct pollfd p = {ours ? ttyfd : -1, POLLIN, 0};
    struct timespec ts = {wait / 1000, static_cast<long>(wait % 1000) * 1000000L};
    if (ppoll(&p, 1, wait < 0 ? nullptr : &ts, &old) > 0 && ours) {
      readwaiting();
    }
  });
}

// Takes the first key out of the bytes read; waits a little for the rest of
// an escape sequence first.
static int16_t takekey() {
  keydecoded k = decodekey(inbuf, inlen, inlen >= in_buf_size);
  while (k.used == 0) {
    const int16_t before = inlen;
    waitforbytes(escape_wait_ms);
    k = decodekey(inbuf, inlen, inlen == before || inlen >= in_buf_size);
  }
  inlen = static_cast<int16_t>(inlen - k.used);
  std::memmove(inbuf, inbuf + k.used, static_cast<size_t>(inlen));
  if (k.code == 0) {
    pendingscan = k.scan;
  }
  return k.code;
}

void keyboardstart() {
  if (started) {
    return;
  }
  withhandledblocked([](const sigset_t &) {
    started = true;
    INTERRUPTED = 0;
    inlen = 0;
    pendingscan = -1;
    // The first kbhit() looks at once, so a key typed ahead is answered at
    // the first candidate.
    callcount = calls_per_clock - 1;
    lastlook = coarsemilliseconds() - look_ms;
    installhandlers();
    if (!atexitdone) {
      std::atexit(restoreatexit);
      atexitdone = true;
    }
    // The controlling terminal by name, so keys work with standard input
    // and output redirected.  Without one there are no keys.
    ttyfd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (ttyfd >= 0) {
      ourgroup = getpgrp();
      enterraw();
    }
  });
}

void keyboardstop() {
  withhandledblocked([](const sigset_t &) {
    restoreterminal();
    if (ttyfd >= 0) {
      close(ttyfd);
      ttyfd = -1;
    }
    if (started) {
      putbackhandlers();
      started = false;
    }
    inlen = 0;
    pendingscan = -1;
  });
}

int16_t kbhit() {
  if (pendingscan >= 0 || inlen > 0) {
    return 1;
  }
  if (ttyfd < 0 || ++callcount < calls_per_clock) {
    return 0;
  }
  callcount = 0;
  const int64_t now = coarsemilliseconds();
  if (now - lastlook < look_ms) {
    return 0;
  }
  lastlook = now;
  lookatterminal();
  return inlen > 0 ? 1 : 0;
}

int16_t getch() {
  if (pendingscan >= 0) {
    const int16_t scan = pendingscan;
    pendingscan = -1;
    return scan;
  }
  for (;;) {
    if (inlen > 0) {
      return takekey();
    }
    if (INTERRUPTED != 0 || ttyfd < 0) {
      return -1;
    }
    waitforbytes(-1);
  }
}

void withsignalsblocked(void (*start)(void *), void *arg) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  start(arg);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void endifinterrupted() {
  const int sig = INTERRUPTED;
  if (sig == 0) {
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // dieby() does not return, so the signals stay blocked until it raises.
  withhandledblocked([sig](const sigset_t &) { dieby(sig); });
}
