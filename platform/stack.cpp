// Running a piece of work on a stack of a given size: the search recurses
// once per word placed, so the stack it needs grows with the phrase, past
// what the main thread's stack limit may allow.
#include "platform/platform.h"

#include <csignal>
#include <exception>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

struct stackjob {
  void (*body)(void *);
  void *context;
  sigset_t mask;             // the caller's signal mask, which the work runs with
  std::exception_ptr thrown; // what the work threw, for the caller to throw again
};

static void *runjob(void *arg) {
  stackjob &job = *static_cast<stackjob *>(arg);
  pthread_sigmask(SIG_SETMASK, &job.mask, nullptr);
  try {
    job.body(job.context);
  } catch (...) {
    job.thrown = std::current_exception();
  }
  return nullptr;
}

// True when the calling thread's stack may grow to `bytes`.
static bool stackallows(size_t bytes) {
  struct rlimit limit;
  return getrlimit(RLIMIT_STACK, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes);
}

// What the stack of the main thread holds before the work starts, at most:
// the arguments and the environment, which the kernel allows a quarter of
// the stack limit, and the calls that lead to the work.
static constexpr size_t calls_room = size_t{256} << 10;

// True when the calling thread's own stack has `bytes` to spare however
// long the arguments and the environment are.
static bool stackspares(size_t bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0) {
    return false;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    return true;
  }
  const size_t held = static_cast<size_t>(limit.rlim_cur / 4) + calls_room;
  return limit.rlim_cur > held && limit.rlim_cur - held >= bytes;
}

bool runonstack(size_t bytes, void (*body)(void *), void *context) {
  // A thread costs its start, its stack and an arena of its own for what it
  // allocates: worth it only when the caller's stack is too small.  Only the
  // main thread may grow its stack up to the limit, so only it runs the
  // work itself.
  if (getpid() == gettid() && stackspares(bytes)) {
    body(context);
    return true;
  }
  stackjob job{body, context, {}, nullptr};
  // While the caller only waits, every signal is blocked for it, so that
  // each one reaches the thread that does the work, as it would reach a
  // program of one thread: a handler that breaks a blocking read there
  // still does.  The thread starts with them blocked too and takes the
  // caller's mask as its first act; a signal in between stays pending.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &job.mask);
  pthread_attr_t attr;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&thread, &attr, runjob, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (started) {
    pthread_join(thread, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &job.mask, nullptr);
  if (!started) {
    // No thread to be had (too little memory for its stack): the caller's
    // own stack serves if it may grow far enough.
    if (!stackallows(bytes)) {
      return false;
    }
    body(context);
    return true;
  }
  if (job.thrown) {
    std::rethrow_exception(job.thrown);
  }
  return true;
}

struct stackthread {
  pthread_t thread;
  void (*body)(void *);
  void *context;
};

static void *runthread(void *arg) {
  stackthread &t = *static_cast<stackthread *>(arg);
  t.body(t.context);
  return nullptr;
}

stackthread *startonstack(size_t bytes, void (*body)(void *), void *context) {
  stackthread *const t = new (std::nothrow) stackthread{{}, body, context};
  if (t == nullptr) {
    return nullptr;
  }
  pthread_attr_t attr;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    started = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_create(&t->thread, &attr, runthread, t) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete t;
    return nullptr;
  }
  return t;
}

void joinstack(stackthread *t) {
  pthread_join(t->thread, nullptr);
  delete t;
}
