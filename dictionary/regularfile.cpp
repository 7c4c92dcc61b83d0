/*
 * Opens a path for reading and keeps the descriptor only for a regular file.
 */
#include "dictionary/dictionary.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

regularfile openregularfile(const char *path) {
  // O_NONBLOCK keeps a FIFO without a writer from blocking here, before its type is known.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return {-1, false, errno, 0};
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int staterrno = errno;
    close(fd);
    return {-1, false, staterrno, 0};
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return {-1, true, 0, 0};
  }
  return {fd, false, 0, static_cast<size_t>(st.st_size)};
}
