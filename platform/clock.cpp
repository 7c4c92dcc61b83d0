#include "platform/platform.h"

#include <ctime>

int64_t coarsemilliseconds() {
  // The coarse clock is read from memory the kernel shares with us, without
  // a system call.
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
