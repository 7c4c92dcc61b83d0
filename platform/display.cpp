// The stream of everything the program shows on the screen besides what
// reports a failure: standard error, unless a quiet run sends it nowhere.
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Takes every byte and keeps none: no file to open, so it cannot fail.
ssize_t discard(void *, const char *, size_t size) { return static_cast<ssize_t>(size); }

std::FILE *sink = nullptr; // made once, kept for the process
bool silent = false;

// Until the search starts, standard error keeps what it is given in this
// buffer and writes it in few pieces: before anything that may wait, and
// during long work every show_ms.
constexpr size_t held_room = size_t{16} << 10;
constexpr int64_t show_ms = 10;
char held[held_room];
bool holding = false;
int64_t shown = 0; // when the held bytes were last written out

// An exception that nobody catches ends the process with abort(), which
// writes out no buffer: what is held goes out first, and the message of
// the handler before ours after it, as it did.
std::terminate_handler beforeours = nullptr;
bool oursset = false;
void releaseandterminate() {
  releasedisplay();
  if (beforeours != nullptr) {
    beforeours();
  }
  std::abort();
}

} // namespace

std::FILE *display() { return silent ? sink : stderr; }

void silencedisplay() {
  if (sink == nullptr) {
    sink = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr});
  }
  // Should even that fail, the run shows its display rather than lose it.
  silent = sink != nullptr;
}

void restoredisplay() {
  silent = false;
  releasedisplay();
}

void holddisplay() {
  // Only the process's own standard error is held: a stream put in its
  // place (one in memory, say) keeps the buffering it was made with.
  if (!holding && fileno(stderr) == STDERR_FILENO) {
    std::setvbuf(stderr, held, _IOFBF, held_room);
    holding = true;
    shown = coarsemilliseconds();
    if (!oursset) {
      beforeours = std::set_terminate(releaseandterminate);
      oursset = true;
    }
  }
}

void showdisplay() {
  if (holding) {
    std::fflush(stderr);
    shown = coarsemilliseconds();
  }
}

void tickdisplay() {
  if (holding && coarsemilliseconds() - shown >= show_ms) {
    showdisplay();
  }
}

void releasedisplay() {
  if (holding) {
    std::fflush(stderr);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    holding = false;
  }
}
