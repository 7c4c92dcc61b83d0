// The stream of everything the program shows on the screen besides what
// reports a failure: standard error, unless a quiet run sends it nowhere.
#include "platform/platform.h"

#include <cstdio>
#include <sys/types.h>

namespace {

// Takes every byte and keeps none: no file to open, so it cannot fail.
ssize_t discard(void *, const char *, size_t size) { return static_cast<ssize_t>(size); }

std::FILE *sink = nullptr; // made once, kept for the process
bool silent = false;

} // namespace

std::FILE *display() { return silent ? sink : stderr; }

void silencedisplay() {
  if (sink == nullptr) {
    sink = fopencookie(nullptr, "w", cookie_io_functions_t{nullptr, discard, nullptr, nullptr});
  }
  // Should even that fail, the run shows its display rather than lose it.
  silent = sink != nullptr;
}

void restoredisplay() { silent = false; }
