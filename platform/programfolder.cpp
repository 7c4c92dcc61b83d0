#include "platform/platform.h"

#include <climits>
#include <unistd.h>

std::string programfolder() {
  // The kernel keeps the resolved path of the running program here, so it
  // is right whatever name, link or relative path the program was started by.
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') {
    return "";
  }
  const std::string file(path, static_cast<size_t>(n));
  const size_t slash = file.rfind('/');
  return slash == 0 ? "/" : file.substr(0, slash);
}
