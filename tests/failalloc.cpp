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
//   WORDLOOM_FAILALLOC_HOLD=FILE the threads started run one at a time, each
//                               once the one before has ended; the thread
//                               that started the first, when it next sets
//                               its signal mask back (as it does right after
//                               it has started a thread with every signal
//                               blocked), waits until every thread started
//                               has ended, and appends "held: E of S ended\n"
//
// A worker is any thread but the main one: the search runs on the main
// thread whenever its stack has room, as it has for every phrase the tests
// give it, and the threads it starts are the workers.  The search's own
// thread is one that the main thread starts, which it does only when its
// stack is too small for the search (a test lowers the stack limit for it).
//
// A program built with a sanitizer has the sanitizer's allocator and
// operator new in the place of the C library's and the C++ library's: this
// library then comes before the sanitizer's runtime (AddressSanitizer must
// be told not to insist on coming first: verify_asan_link_order=0), and
// every allocation it lets through goes on to that runtime, so that the
// sanitizer still sees them all.  It is built without a sanitizer itself,
// since it runs before the sanitizer's runtime has started.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
// A sanitizer's allocator, when the program was built with one.
[[gnu::weak]] void *__interceptor_malloc(size_t);
[[gnu::weak]] void *__interceptor_calloc(size_t, size_t);
[[gnu::weak]] void *__interceptor_realloc(void *, size_t);
[[gnu::weak]] void __interceptor_free(void *);
}

namespace {

struct failplan {
  bool active;
  size_t least;
  long nth;
  bool onward;
  bool search;
  int log;
  int hold;
};

failplan PLAN{false, 0, 0, false, false, -1, -1};
std::atomic<long> SEEN{0};
// In the static block of thread-locals, which a library loaded with the
// program may use: reached without a call, they can be read before the
// sanitizer's runtime, which puts itself in front of that call, has
// started.
[[gnu::tls_model("initial-exec")]] thread_local bool INWORKER = false;
[[gnu::tls_model("initial-exec")]] thread_local bool INSEARCH = false;
// Inside this library's operator new, which has counted its allocation:
// the C++ library's, which it calls, allocates through malloc(), which
// must not count it again.
[[gnu::tls_model("initial-exec")]] thread_local bool INNEW = false;

// Reads the plan as the library is loaded, once the C library has set up
// the environment (a sanitizer's runtime allocates before that) and before
// the program starts any thread; until then nothing fails.  getenv()
// allocates nothing.
[[gnu::constructor]] void readplan() {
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
  const char *const hold = getenv("WORDLOOM_FAILALLOC_HOLD");
  if (hold != nullptr) {
    PLAN.hold = open(hold, O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
}

// Appends a line to a log; nothing is to be done when it fails, the log
// only tells the test what happened.
void logline(int fd, const char *line, int size) {
  if (size > 0 && write(fd, line, static_cast<size_t>(size)) < 0) {
    return;
  }
}

bool fails(size_t bytes) {
  if (INNEW) {
    return false;
  }
  const failplan &p = PLAN;
  if (!p.active || !(p.search ? INSEARCH : INWORKER) || bytes < p.least) {
    return false;
  }
  const long n = SEEN.fetch_add(1) + 1;
  if (n != p.nth && !(p.onward && n > p.nth)) {
    return false;
  }
  if (p.log >= 0 && n - p.nth < 8) {
    char line[32];
    logline(p.log, line, std::snprintf(line, sizeof line, "%zu\n", bytes));
  }
  errno = ENOMEM;
  return true;
}

void *nextmalloc(size_t bytes) {
  return __interceptor_malloc != nullptr ? __interceptor_malloc(bytes) : __libc_malloc(bytes);
}

void nextfree(void *p) {
  if (__interceptor_free != nullptr) {
    __interceptor_free(p);
  } else {
    __libc_free(p);
  }
}

// The function of that name in the libraries after this one: the
// sanitizer's, or the C or C++ library's (whose operator new allocates
// through malloc()).
template <class F> F nextfunction(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

using newfn = void *(*)(size_t);
using newnothrowfn = void *(*)(size_t, const std::nothrow_t &);

void *throwingnew(size_t bytes, newfn next) {
  if (fails(bytes)) {
    throw std::bad_alloc();
  }
  INNEW = true;
  void *const p = next(bytes);
  INNEW = false;
  return p;
}

void *nothrownew(size_t bytes, newnothrowfn next) {
  if (fails(bytes)) {
    return nullptr;
  }
  INNEW = true;
  void *const p = next(bytes, std::nothrow);
  INNEW = false;
  return p;
}

// The threads started and ended, for WORDLOOM_FAILALLOC_HOLD.
pthread_mutex_t HOLDLOCK = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t HOLDCHANGE = PTHREAD_COND_INITIALIZER;
int STARTED = 0;
int RUNNING = 0;
int ENDED = 0;
std::atomic<pid_t> FIRSTSTARTER{0}; // the thread that started the first
bool HELD = false;                  // it has been held: only it reads this

// The longest hold: a plan under which the threads never end is a fault
// of the test, which then sees fewer ended than started.
constexpr time_t longest_hold_seconds = 60;

void holdstarter() {
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += longest_hold_seconds;
  pthread_mutex_lock(&HOLDLOCK);
  while (ENDED < STARTED && pthread_cond_timedwait(&HOLDCHANGE, &HOLDLOCK, &until) == 0) {
  }
  char line[64];
  logline(PLAN.hold, line, std::snprintf(line, sizeof line, "held: %d of %d ended\n", ENDED, STARTED));
  pthread_mutex_unlock(&HOLDLOCK);
}

struct startup {
  void *(*body)(void *);
  void *arg;
  bool bymain; // started by the main thread
};

void *startthread(void *arg) {
  const startup s = *static_cast<startup *>(arg);
  nextfree(arg);
  INWORKER = true;
  INSEARCH = s.bymain;
  if (PLAN.hold < 0) {
    return s.body(s.arg);
  }
  pthread_mutex_lock(&HOLDLOCK);
  while (RUNNING > 0) {
    pthread_cond_wait(&HOLDCHANGE, &HOLDLOCK);
  }
  RUNNING++;
  pthread_mutex_unlock(&HOLDLOCK);
  void *const result = s.body(s.arg);
  pthread_mutex_lock(&HOLDLOCK);
  RUNNING--;
  ENDED++;
  pthread_cond_broadcast(&HOLDCHANGE);
  pthread_mutex_unlock(&HOLDLOCK);
  return result;
}

using createfn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
using sigmaskfn = int (*)(int, const sigset_t *, sigset_t *);

} // namespace

extern "C" {

void *malloc(size_t bytes) { return fails(bytes) ? nullptr : nextmalloc(bytes); }

void *calloc(size_t n, size_t size) {
  // An overflowing product is the C library's to refuse.
  if (n != 0 && size <= SIZE_MAX / n && fails(n * size)) {
    return nullptr;
  }
  return __interceptor_calloc != nullptr ? __interceptor_calloc(n, size) : __libc_calloc(n, size);
}

void *realloc(void *p, size_t bytes) {
  if (bytes != 0 && fails(bytes)) {
    return nullptr;
  }
  return __interceptor_realloc != nullptr ? __interceptor_realloc(p, bytes) : __libc_realloc(p, bytes);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *), void *arg) {
  static const createfn real = nextfunction<createfn>("pthread_create");
  startup *const s = static_cast<startup *>(nextmalloc(sizeof(startup)));
  if (s == nullptr) {
    return EAGAIN;
  }
  *s = {body, arg, gettid() == getpid()};
  if (PLAN.hold >= 0) {
    pthread_mutex_lock(&HOLDLOCK);
    if (FIRSTSTARTER.load() == 0) {
      FIRSTSTARTER = gettid();
    }
    STARTED++;
    pthread_mutex_unlock(&HOLDLOCK);
  }
  const int r = real(thread, attr, startthread, s);
  if (r != 0) {
    nextfree(s);
    if (PLAN.hold >= 0) {
      pthread_mutex_lock(&HOLDLOCK);
      STARTED--;
      pthread_mutex_unlock(&HOLDLOCK);
    }
  }
  return r;
}

int pthread_sigmask(int how, const sigset_t *set, sigset_t *old) {
  static const sigmaskfn real = nextfunction<sigmaskfn>("pthread_sigmask");
  if (PLAN.hold >= 0 && how == SIG_SETMASK && !HELD && FIRSTSTARTER.load() == gettid()) {
    HELD = true;
    holdstarter();
  }
  return real(how, set, old);
}

} // extern "C"

void *operator new(size_t bytes) {
  static const newfn next = nextfunction<newfn>("_Znwm");
  return throwingnew(bytes, next);
}

void *operator new[](size_t bytes) {
  static const newfn next = nextfunction<newfn>("_Znam");
  return throwingnew(bytes, next);
}

void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
  static const newnothrowfn next = nextfunction<newnothrowfn>("_ZnwmRKSt9nothrow_t");
  return nothrownew(bytes, next);
}

void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
  static const newnothrowfn next = nextfunction<newnothrowfn>("_ZnamRKSt9nothrow_t");
  return nothrownew(bytes, next);
}
