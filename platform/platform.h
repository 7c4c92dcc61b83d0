#pragma once

// The process and console layer: how the program ends, and the keyboard
// that the search polls.  Everything above this layer is plain portable
// C++; everything that touches the terminal or signals lives below it.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---- Ending the process --------------------------------------------------

inline constexpr int exit_ok = 0;      // a run that finished, or was quit
inline constexpr int exit_fault = 255; // usage text or any error message

// Flushes standard output and standard error and ends the process with
// `code`.  Every exit of the program goes through here.
[[noreturn]] void endprocess(int code);

// Tests and fuzzers set this to observe an exit without losing the process:
// it is called with the exit code after the flush and may throw.  If it
// returns, the process ends as usual.
extern void (*ENDHOOK)(int code);

// Makes sure descriptors 0, 1 and 2 are open, so that a word file can
// never be opened on one of them.  A closed standard output is opened on
// /dev/null for reading only: writing it then fails and is reported, as the
// user who closed it would expect, instead of vanishing.  SIGXFSZ is
// ignored, so that a write past the file-size limit fails and is reported
// in the same way.
void guardstandardstreams();

// A flag test, no system call: when writing standard output has failed,
// writes "\nError writing standard output: <reason>.\n" to standard error
// and ends the process with exit code 255.  Called after each output entry
// and after the final flush.
void checkoutput();

// ---- The display -----------------------------------------------------------

// Where the banner, the settings summary, the progress displays and
// "Done." go: standard error, or nowhere once silencedisplay() has been
// called (--quiet), so that standard error carries only what reports a
// failure or an interruption.
std::FILE *display();
void silencedisplay();
void restoredisplay(); // standard error again, not held (for tests)

// Until the search starts nobody reads the keys and nothing is written to
// standard output, so what goes to standard error (the banner, the
// summary, the progress of the loading and of the range table, and any
// message that ends the run) may be held and written in few pieces, the
// same bytes in the same order.  holddisplay() starts holding it, before
// anything is written there; showdisplay() writes out what is held, before
// anything that may have to wait, such as reading a file, so that the
// screen shows what it showed before while it waits; tickdisplay() does so
// when a byte has been held a few milliseconds, for the progress of long
// work; releasedisplay() writes out what is held and ends the holding,
// before the search or anything else that writes to standard output or
// reads the keys.  The end of the process writes out what is held.
void holddisplay();
void showdisplay();
void tickdisplay();
void releasedisplay();

// ---- The clock and a line kept on the screen -----------------------------

// A monotonic clock in milliseconds, coarse (a few milliseconds) and cheap:
// read from memory the kernel shares, without a system call.
int64_t coarsemilliseconds();

// One line on the terminal on standard error, rewritten in place
// (--progress).  startscreenline() takes standard error over, when it is a
// terminal, so that anything else written to it clears the line first;
// false when standard error is no terminal.  clearscreenline() blanks the
// line out (the output calls it before it writes to the terminal), and
// stopscreenline() blanks it and gives standard error back.  Thread-safe.
bool startscreenline();
void drawscreenline(const std::string &text);
void clearscreenline();
void stopscreenline();

// ---- Where the program lives --------------------------------------------

// The folder that holds the running program's file, with symbolic links
// resolved and without a trailing slash ("/" for a program at the root),
// or an empty string when the system cannot tell.
std::string programfolder();

// True when standard output is a terminal, where someone watches the
// anagrams come out.
bool outputisterminal();

// ---- Stack ---------------------------------------------------------------

// Runs body(context) where its stack holds `bytes`: on the calling thread
// when that is the main thread and its stack limit leaves `bytes` to spare
// beyond the arguments and the environment; otherwise on a thread of its
// own, and waits for it.  Signals reach the thread that runs it, and an
// exception it throws is thrown again here.  If no such thread can be
// started, runs it on the calling thread when that thread's stack limit
// allows `bytes`.  False, without running it, when neither is possible.
bool runonstack(size_t bytes, void (*body)(void *), void *context);

// A thread started by startonstack(): its body runs on a stack that holds
// `bytes`, as runonstack() gives one, and with the signal mask of the
// thread that started it.
struct stackthread;

// Starts body(context) on a thread of its own with a stack of `bytes`;
// null when the system gives no such thread (too little memory for the
// stack, or too many threads).  The body must not throw.
stackthread *startonstack(size_t bytes, void (*body)(void *), void *context);

// Waits for the thread to end, and frees what startonstack() took for it.
void joinstack(stackthread *t);

// ---- Console keyboard ----------------------------------------------------

// Puts the controlling terminal (if there is one and we are in the
// foreground) into no-echo, non-canonical mode and installs the signal
// handlers that restore it.  Called when the search starts.
void keyboardstart();

// Restores the terminal settings and the old signal actions.  Idempotent;
// safe to call without a matching keyboardstart().
void keyboardstop();

// Non-blocking: non-zero when a key is waiting.  Cheap enough to call for
// every candidate; it looks at the terminal only every few milliseconds.
int16_t kbhit();

// Blocking read of one key code without echo.  A function or cursor key
// arrives as 0 followed, on the next call, by its scan code.  Returns -1
// only when there is no terminal to read from or a signal has set
// INTERRUPTED; a stop and `fg` in between do not end the wait.
int16_t getch();

// Signal number that asked the search to stop (SIGINT, SIGTERM, SIGHUP),
// or 0.  Set only by the signal handlers while the keyboard is started.
extern volatile sig_atomic_t INTERRUPTED;

// Runs `start(arg)` with every signal blocked in the calling thread, and
// then restores its mask.  Threads that `start` creates inherit the full
// mask and keep it, so that every signal reaches the threads that were
// there before, where the handlers run.
void withsignalsblocked(void (*start)(void *), void *arg);

// After the search: if it was interrupted, restores the terminal and ends
// the process by the same signal with its default action.  Otherwise
// returns.
void endifinterrupted();

// One key taken from the front of the bytes read from the terminal.
struct keydecoded {
  int16_t used; // bytes it takes up; 0 when they may be the start of a longer sequence
  int16_t code; // 1-255 for an ordinary key, 0 for an extended key
  int16_t scan; // scan code of an extended key; 0 for a sequence we do not know
};

// Decodes the first key of bytes[0..count), count >= 1.  Escape sequences
// of the common terminals become extended keys with the scan codes of the
// PC keyboard.  Unless `nomore` is set, bytes that could still grow into a
// longer sequence give used 0 and the caller waits for more; with `nomore`
// (nothing further arrived in time, or there is no room for more) they are
// decided as they stand.  Pure: it looks at nothing but its arguments.
keydecoded decodekey(const uint8_t *bytes, int16_t count, bool nomore);
