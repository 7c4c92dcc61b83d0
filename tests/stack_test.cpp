#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>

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

void notethread(void *context) { *static_cast<pthread_t *>(context) = pthread_self(); }

TEST(RunOnStack, TakesAThreadOnlyWhenTheMainThreadsStackIsTooSmall) {
  // Under a limit of 4 MB, a quarter of it is kept for the arguments and
  // the environment, and 256 KB for the calls before the work.
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_STACK, &old));
  const rlim_t limit = rlim_t{4} << 20;
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < limit) {
    GTEST_SKIP() << "the hard stack limit is below 4 MB";
  }
  struct rlimit lowered = old;
  lowered.rlim_cur = limit;
  ASSERT_EQ(0, setrlimit(RLIMIT_STACK, &lowered));
  const struct {
    size_t bytes;
    bool own;
  } cases[] = {{size_t{64} << 10, false}, {(size_t{11} << 18) - 1, false}, {size_t{11} << 18, false},
               {(size_t{11} << 18) + 1, true}, {size_t{64} << 20, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    pthread_t ran = pthread_self();
    EXPECT_TRUE(runonstack(c.bytes, notethread, &ran));
    EXPECT_EQ(c.own, pthread_equal(ran, pthread_self()) == 0);
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_STACK, &old));
}

} // namespace
