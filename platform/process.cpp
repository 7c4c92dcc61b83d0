#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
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
  // open() returns the lowest free descriptor, so opening /dev/null while
  // one of 0, 1, 2 is closed fills exactly that hole.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int nul = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (nul != -1 && nul != fd) {
        dup2(nul, fd);
        close(nul);
      }
    }
  }
}
