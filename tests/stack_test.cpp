#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <stdexcept>

#include "platform/platform.h"

namespace {

// Goes `depth` calls deep with a kilobyte on the stack in each, which
// stays in use until the call below returns; returns the number of calls.
int deep(int depth) {
  volatile char room[1024];
  room[0] = 1;
  return depth == 0 ? room[0] : deep(depth - 1) + room[0];
}

struct probe {
  int depth;
  int sum;
  bool usr1blocked;
  bool usr2blocked;
};

void probebody(void *context) {
  probe &p = *static_cast<probe *>(context);
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  p.usr1blocked = sigismember(&mask, SIGUSR1) == 1;
  p.usr2blocked = sigismember(&mask, SIGUSR2) == 1;
  p.sum = deep(p.depth);
}

void throwingbody(void *) { throw std::runtime_error("from the body"); }

TEST(RunOnStack, RunsTheBodyOnItsOwnStackWithTheCallersMask) {
  // Some 20 MB of calls, well past the usual 8 MB limit of a stack.
  sigset_t usr1;
  sigset_t old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  probe p{20000, 0, false, true};
  EXPECT_TRUE(runonstack(size_t{64} << 20, probebody, &p));
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &old, &after);
  EXPECT_EQ(p.sum, 20001);
  EXPECT_TRUE(p.usr1blocked);
  EXPECT_FALSE(p.usr2blocked);
  // The caller's mask is as it was before the call.
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&after, SIGUSR2), 0);
}

TEST(RunOnStack, ThrowsAgainWhatTheBodyThrew) {
  EXPECT_THROW(runonstack(size_t{1} << 20, throwingbody, nullptr), std::runtime_error);
}

} // namespace
