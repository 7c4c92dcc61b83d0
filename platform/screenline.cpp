// One line kept on the terminal on standard error, rewritten in place
// (--progress).  Standard error is taken over by a stream that clears the
// line before it writes anything else, so no message, status line or
// echoed anagram is ever written over it or after it on the same line;
// the output clears it too before it writes to the same terminal.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

std::mutex screen;           // the line and the writes that clear it
size_t shown = 0;            // characters of the line on the screen now; 0 when none
std::FILE *original = nullptr; // standard error before it was taken over

// Writes all of `n` bytes to descriptor fd, as stdio would: through a
// signal that breaks in, and in pieces when the terminal takes less.
bool writeall(int fd, const char *s, size_t n) {
  while (n > 0) {
    const ssize_t k = write(fd, s, n);
    if (k < 0 && errno == EINTR) {
      continue;
    }
    if (k <= 0) {
      return false;
    }
    s += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Blanks the line out and leaves the cursor at its start.  Called with
// `screen` held.
void clearheld() {
  if (shown == 0) {
    return;
  }
  std::string blank = "\r";
  blank.append(shown, ' ');
  blank += '\r';
  shown = 0;
  writeall(STDERR_FILENO, blank.data(), blank.size());
}

ssize_t writeerror(void *, const char *s, size_t n) {
  const std::lock_guard<std::mutex> hold(screen);
  clearheld();
  return writeall(STDERR_FILENO, s, n) ? static_cast<ssize_t>(n) : -1;
}

} // namespace

bool startscreenline() {
  if (original != nullptr || isatty(STDERR_FILENO) == 0) {
    return original != nullptr;
  }
  std::FILE *const taken = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, writeerror, nullptr, nullptr});
  if (taken == nullptr) {
    return false;
  }
  // Unbuffered, as standard error is.
  std::setvbuf(taken, nullptr, _IONBF, 0);
  std::fflush(stderr);
  original = stderr;
  stderr = taken;
  return true;
}

void drawscreenline(const std::string &text) {
  // A line wider than the terminal would wrap, and the carriage return
  // would go back to its last row only.
  struct winsize size {};
  const size_t columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
  const std::string fitted = text.substr(0, columns - 1);
  const std::lock_guard<std::mutex> hold(screen);
  // Written over the old line, with blanks over what the new one does not
  // cover.
  std::string line = "\r" + fitted;
  if (fitted.size() < shown) {
    line.append(shown - fitted.size(), ' ');
    line.append(shown - fitted.size(), '\b');
  }
  writeall(STDERR_FILENO, line.data(), line.size());
  shown = fitted.size();
}

void clearscreenline() {
  if (original == nullptr) {
    return;
  }
  const std::lock_guard<std::mutex> hold(screen);
  clearheld();
}

void stopscreenline() {
  if (original == nullptr) {
    return;
  }
  clearscreenline();
  std::FILE *const taken = stderr;
  stderr = original;
  original = nullptr;
  std::fclose(taken);
}
