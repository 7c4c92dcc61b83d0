// The console keyboard on a Linux terminal: the bytes of a key press
// decoded into PC key codes, the terminal in no-echo mode while the search
// runs, and signal handling that never leaves it in that mode.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// ---- Decoding key bytes ----------------------------------------------------

static const uint8_t ESC = 27;

// What a NUL byte (Ctrl-@, Ctrl-Space) becomes.  The search treats a 0
// from getch() as the start of an extended key, so a bare 0 cannot be
// passed on; the PC keyboard sends Ctrl-@ as 0 and scan code 3 as well.
static const int16_t NULSCAN = 3;

struct letterkey {
  uint8_t final;
  int16_t scan;
};

// The final byte of ESC [ ... and ESC O ... (xterm, VT220, tmux).  Whatever
// parameters stand before it are modifiers (ESC [1;5A is Ctrl-Up) and are
// ignored, so a modified key acts as the plain one.
static const letterkey LETTERKEYS[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};

// ESC [ [ letter: the function keys F1 to F5 of the Linux console.
static const letterkey CONSOLEKEYS[] = {
    {'A', 59}, {'B', 60}, {'C', 61}, {'D', 62}, {'E', 63},
};

struct numberkey {
  int16_t number;
  int16_t scan;
};

// ESC [ number ~: the VT220 editing and function keys, with the Home and
// End forms of rxvt and the Linux console (7, 8 and 1, 4).
static const numberkey TILDEKEYS[] = {
    {1, 71},   {2, 82},   {3, 83},   {4, 79},   {5, 73},   {6, 81},   {7, 71},
    {8, 79},   {11, 59},  {12, 60},  {13, 61},  {14, 62},  {15, 63},  {17, 64},
    {18, 65},  {19, 66},  {20, 67},  {21, 68},  {23, 133}, {24, 134},
};

static int16_t letterscan(uint8_t final) {
  for (const letterkey &k : LETTERKEYS) {
    if (k.final == final) {
      return k.scan;
    }
  }
  return 0;
}

static int16_t consolescan(uint8_t final) {
  for (const letterkey &k : CONSOLEKEYS) {
    if (k.final == final) {
      return k.scan;
    }
  }
  return 0;
}

static int16_t tildescan(int32_t number) {
  for (const numberkey &k : TILDEKEYS) {
    if (k.number == number) {
      return k.scan;
    }
  }
  return 0;
}

static keydecoded extendedkey(int used, int16_t scan) {
  return keydecoded{static_cast<int16_t>(used), 0, scan};
}

static const keydecoded NEEDMORE = {0, 0, 0};

static bool isfinalbyte(uint8_t c) { return c >= 0x40 && c <= 0x7E; }

// ESC [ parameters intermediates final.  Bytes outside those ranges break
// the sequence off: what came before is one unknown key, and the stray byte
// is left to be read as a key of its own.
static keydecoded decodecsi(const uint8_t *bytes, int16_t count, bool nomore) {
  int i = 2;
  if (count > 2 && bytes[2] == '[') {
    if (count == 3) {
      return nomore ? extendedkey(3, 0) : NEEDMORE;
    }
    if (!isfinalbyte(bytes[3])) {
      return extendedkey(3, 0);
    }
    return extendedkey(4, consolescan(bytes[3]));
  }
  // Only the first parameter names the key; private markers (<=>?) and
  // intermediate bytes belong to reports and mouse events, not to keys.
  bool plain = true;
  bool infirst = true;
  int32_t number = 0;
  for (; i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F; i++) {
    const uint8_t c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (infirst && number < 10000) {
        number = number * 10 + (c - '0');
      }
    } else if (c == ';' || c == ':') {
      infirst = false;
    } else {
      plain = false;
    }
  }
  for (; i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F; i++) {
    plain = false;
  }
  if (i == count) {
    return nomore ? extendedkey(count, 0) : NEEDMORE;
  }
  const uint8_t final = bytes[i];
  if (!isfinalbyte(final)) {
    return extendedkey(i, 0);
  }
  if (!plain) {
    return extendedkey(i + 1, 0);
  }
  return extendedkey(i + 1, final == '~' ? tildescan(number) : letterscan(final));
}

// ESC O final, with the modifier digits that some terminals put between.
static keydecoded decodess3(const uint8_t *bytes, int16_t count, bool nomore) {
  int i = 2;
  while (i < count && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
    i++;
  }
  if (i == count) {
    return nomore ? extendedkey(count, 0) : NEEDMORE;
  }
  if (!isfinalbyte(bytes[i])) {
    return extendedkey(i, 0);
  }
  return extendedkey(i + 1, letterscan(bytes[i]));
}

keydecoded decodekey(const uint8_t *bytes, int16_t count, bool nomore) {
  const uint8_t first = bytes[0];
  if (first == 0) {
    return keydecoded{1, 0, NULSCAN};
  }
  if (first != ESC) {
    return keydecoded{1, first, 0};
  }
  if (count == 1) {
    return nomore ? keydecoded{1, ESC, 0} : NEEDMORE;
  }
  if (bytes[1] == '[') {
    return decodecsi(bytes, count, nomore);
  }
  if (bytes[1] == 'O') {
    return decodess3(bytes, count, nomore);
  }
  // Escape, then an ordinary key: the Escape is a key of its own and the
  // byte after it stays for the next read.
  return keydecoded{1, ESC, 0};
}

// ---- The terminal ------------------------------------------------------------

volatile sig_atomic_t INTERRUPTED = 0;

// kbhit() runs for every candidate that passes the search's quick test,
// hundreds of millions of times on a long phrase, so it counts calls before
// it even reads the clock, and it looks at the terminal only every LOOKMS
// milliseconds.  A key is still answered well within 50 ms.
static const int32_t CALLSPERCLOCK = 16;
static const int64_t LOOKMS = 10;

// How long an Escape waits for the rest of a sequence.  Terminals send a
// sequence in one write, so the bytes follow at once; a person does not type
// that fast.
static const int ESCAPEWAITMS = 30;

static const int16_t INBUFSIZE = 64;

static int ttyfd = -1;                    // /dev/tty, while the keyboard is started
static pid_t ourgroup = 0;                // our process group, to compare with the foreground
static struct termios savedtermios;       // the terminal's settings before we changed them
static volatile sig_atomic_t rawset = 0;  // 1 while our settings are in force
static bool started = false;             // between keyboardstart() and keyboardstop()
static bool atexitdone = false;          // the restore is registered with atexit

static uint8_t inbuf[INBUFSIZE];          // bytes read but not yet handed out
static int16_t inlen = 0;
static int16_t pendingscan = -1;          // scan code due after a 0, or -1
static int32_t callcount = 0;
static int64_t lastlook = 0;

// The signals we handle while the search runs, with what they meant before.
static const int HANDLED[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGCONT};
static const int NHANDLED = sizeof HANDLED / sizeof HANDLED[0];
static struct sigaction oldactions[NHANDLED];
static bool installed[NHANDLED];

static sigset_t handledset() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : HANDLED) {
    sigaddset(&set, sig);
  }
  return set;
}

// The state that the handlers touch is changed outside them only with the
// handled signals blocked, so a handler never sees it half done.
static sigset_t blockhandled() {
  const sigset_t set = handledset();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  return old;
}

static void unblock(const sigset_t &old) { sigprocmask(SIG_SETMASK, &old, nullptr); }

// Everything from here to the handlers is async-signal-safe: tcgetattr,
// tcsetattr, tcgetpgrp, sigaction, sigprocmask and raise only.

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

static void installhandlers() {
  const sigset_t mask = handledset();
  for (int i = 0; i < NHANDLED; i++) {
    const int sig = HANDLED[i];
    sigaction(sig, nullptr, &oldactions[i]);
    // A signal the caller ignores (nohup, a background job of a script)
    // stays ignored; only SIGCONT cannot be meant that way.
    const bool ignored = (oldactions[i].sa_flags & SA_SIGINFO) == 0 && oldactions[i].sa_handler == SIG_IGN;
    installed[i] = !ignored || sig == SIGCONT;
    if (!installed[i]) {
      continue;
    }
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
    sigaction(sig, &act, nullptr);
  }
}

static void putbackhandlers() {
  for (int i = 0; i < NHANDLED; i++) {
    if (installed[i]) {
      sigaction(HANDLED[i], &oldactions[i], nullptr);
      installed[i] = false;
    }
  }
}

static void restoreatexit() {
  const sigset_t old = blockhandled();
  restoreterminal();
  unblock(old);
}

static int64_t coarsemilliseconds() {
  // The coarse clock is read from memory the kernel shares with us, without
  // a system call.
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

static bool inforeground() { return tcgetpgrp(ttyfd) == ourgroup; }

// The terminal hung up or went away: from now on there are no keys.
static void losetty() {
  const sigset_t old = blockhandled();
  restoreterminal();
  close(ttyfd);
  ttyfd = -1;
  unblock(old);
}

// Reads whatever is waiting, without blocking (the descriptor is
// non-blocking).  Called only in the foreground, where reading cannot stop
// us with SIGTTIN.
static void readwaiting() {
  if (inlen >= INBUFSIZE) {
    return;
  }
  const ssize_t n = read(ttyfd, inbuf + inlen, static_cast<size_t>(INBUFSIZE - inlen));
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
    const sigset_t old = blockhandled();
    const bool ours = enterraw();
    unblock(old);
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
  const sigset_t old = blockhandled();
  // Checked with the signals blocked and waited on with them unblocked in
  // one step, so an interrupt cannot slip in between and leave us waiting.
  if (INTERRUPTED == 0 && ttyfd >= 0) {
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
  }
  unblock(old);
}

// Takes the first key out of the bytes read; waits a little for the rest of
// an escape sequence first.
static int16_t takekey() {
  keydecoded k = decodekey(inbuf, inlen, inlen >= INBUFSIZE);
  while (k.used == 0) {
    const int16_t before = inlen;
    waitforbytes(ESCAPEWAITMS);
    k = decodekey(inbuf, inlen, inlen == before || inlen >= INBUFSIZE);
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
  const sigset_t old = blockhandled();
  started = true;
  INTERRUPTED = 0;
  inlen = 0;
  pendingscan = -1;
  // The first kbhit() looks at once, so a key typed ahead is answered at
  // the first candidate.
  callcount = CALLSPERCLOCK - 1;
  lastlook = coarsemilliseconds() - LOOKMS;
  installhandlers();
  if (!atexitdone) {
    std::atexit(restoreatexit);
    atexitdone = true;
  }
  // The controlling terminal by name, so keys work with standard input and
  // output redirected.  Without one there are no keys.
  ttyfd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (ttyfd >= 0) {
    ourgroup = getpgrp();
    enterraw();
  }
  unblock(old);
}

void keyboardstop() {
  const sigset_t old = blockhandled();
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
  unblock(old);
}

int16_t kbhit() {
  if (pendingscan >= 0 || inlen > 0) {
    return 1;
  }
  if (ttyfd < 0 || ++callcount < CALLSPERCLOCK) {
    return 0;
  }
  callcount = 0;
  const int64_t now = coarsemilliseconds();
  if (now - lastlook < LOOKMS) {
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

void endifinterrupted() {
  const int sig = INTERRUPTED;
  if (sig == 0) {
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  blockhandled();
  dieby(sig);
}
