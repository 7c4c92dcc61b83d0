// An allocator put in front of the C library's with LD_PRELOAD, for the
// tests of running out of memory on worker threads: it fails allocations
// made by the threads that the search starts (the workers of -j), at a
// chosen point, and lets every other allocation through.
//
//   WORDLOOM_FAILALLOC=MIN:N    fail the Nth allocation of MIN bytes or more
//                               made by a worker
//   WORDLOOM_FAILALLOC=MIN:N+   fail that one and every later one
//   WORDLOOM_FAILALLOC_LOG=FILE append "SIZE\n" for each of the first eight
//                               failed allocations
//   WORDLOOM_FAILALLOC_ON=search count the allocations of the search's own
//                               thread instead of the workers'
//
// A worker is any thread but the main one: the search runs on the main
// thread whenever its stack has room, as it has for every phrase the tests
// give it, and the threads it starts are the workers.  The search's own
// thread is one that the main thread starts, which it does only when its
// stack is too small for the search (a test lowers the stack limit for it).
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

struct failplan {
  bool read;
  bool active;
  size_t least;
  long nth;
  bool onward;
  bool search;
  int log;
};

failplan PLAN{};
std::atomic<long> SEEN{0};
thread_local bool INWORKER = false;
thread_local bool INSEARCH = false;

// Reads the plan once, before the first thread is started; getenv()
// allocates nothing.
const failplan &plan() {
  if (!PLAN.read) {
    PLAN.read = true;
    PLAN.log = -1;
    const char *const given = getenv("WORDLOOM_FAILALLOC");
    if (given != nullptr) {
      char *end = nullptr;
      PLAN.least = std::strtoull(given, &end, 10);
      if (*end == ':') {
        PLAN.nth = std::strtol(end + 1, &end, 10);
        PLAN.onward = *end == '+';
        PLAN.active = PLAN.nth > 0;
      }
    }
    const char *const on = getenv("WORDLOOM_FAILALLOC_ON");
    PLAN.search = on != nullptr && std::strcmp(on, "search") == 0;
    const char *const log = getenv("WORDLOOM_FAILALLOC_LOG");
    if (log != nullptr) {
      PLAN.log = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
  }
  return PLAN;
}

bool fails(size_t bytes) {
  const failplan &p = plan();
  if (!p.active || !(p.search ? INSEARCH : INWORKER) || bytes < p.least) {
    return false;
  }
  const long n = SEEN.fetch_add(1) + 1;
  if (n != p.nth && !(p.onward && n > p.nth)) {
    return false;
  }
  if (p.log >= 0 && n - p.nth < 8) {
    char line[32];
    const int size = std::snprintf(line, sizeof line, "%zu\n", bytes);
    if (write(p.log, line, static_cast<size_t>(size)) < 0) {
      // Nothing to be done: the log only tells the test what failed.
    }
  }
  errno = ENOMEM;
  return true;
}

struct startup {
  void *(*body)(void *);
  void *arg;
  bool bymain; // started by the main thread
};

void *startthread(void *arg) {
  const startup s = *static_cast<startup *>(arg);
  __libc_free(arg);
  INWORKER = true;
  INSEARCH = s.bymain;
  return s.body(s.arg);
}

using createfn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

} // namespace

extern "C" {

void *malloc(size_t bytes) { return fails(bytes) ? nullptr : __libc_malloc(bytes); }

void *calloc(size_t n, size_t size) {
  // An overflowing product is the C library's to refuse.
  return n != 0 && size <= SIZE_MAX / n && fails(n * size) ? nullptr : __libc_calloc(n, size);
}

void *realloc(void *p, size_t bytes) { return bytes != 0 && fails(bytes) ? nullptr : __libc_realloc(p, bytes); }

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *), void *arg) {
  static const createfn real = reinterpret_cast<createfn>(dlsym(RTLD_NEXT, "pthread_create"));
  plan();
  startup *const s = static_cast<startup *>(__libc_malloc(sizeof(startup)));
  if (s == nullptr) {
    return EAGAIN;
  }
  *s = {body, arg, gettid() == getpid()};
  const int r = real(thread, attr, startthread, s);
  if (r != 0) {
    __libc_free(s);
  }
  return r;
}
}
