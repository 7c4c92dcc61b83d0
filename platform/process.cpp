#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void (*ENDHOOK)(int code) = nullptr;

void endprocess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (ENDHOOK != nullptr) {
    ENDHOOK(code);
  }
  std::exit(code);
}

void guardstandardstreams() {
  // Past the file-size limit the kernel would end the process with SIGXFSZ
  // in the middle of an entry; ignored, the write fails with EFBIG and is
  // reported like every other failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  // open() returns the lowest free descriptor, so opening /dev/null while
  // one of 0, 1, 2 is closed fills exactly that hole.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int nul = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
      if (nul != -1 && nul != fd) {
        dup2(nul, fd);
        close(nul);
      }
    }
  }
}

bool outputisterminal() { return isatty(fileno(stdout)) != 0; }

void checkoutput() {
  if (std::ferror(stdout) == 0) {
    return;
  }
  // errno still tells why: the failed write was the last call that set it.
  const int reason = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "\nError writing standard output: %s.\n", std::strerror(reason));
  std::fflush(stderr);
  if (ENDHOOK != nullptr) {
    ENDHOOK(exit_fault);
  }
  // Nothing more can reach standard output, so the exit must not flush it
  // again; _Exit skips the atexit handlers, so the terminal is restored here.
  keyboardstop();
  std::_Exit(exit_fault);
}
