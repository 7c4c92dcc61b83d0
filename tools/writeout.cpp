#include "tools/mkdict.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"

namespace {

// Temporary files not yet renamed into place.  The signal handler removes
// them, so it may only read names that are complete: a slot is counted
// before mkstemp() fills in its name, and unlinking a name that does not
// exist (yet) is harmless.
char pending[MKDICTMAXLEN][PATH_MAX];
volatile sig_atomic_t pendingcount = 0;

const int CLEANUPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction oldactions[3];

void removepending() {
  for (sig_atomic_t k = 0; k < pendingcount; k++) {
    unlink(pending[k]);
  }
  pendingcount = 0;
}

void onsignal(int sig) {
  for (sig_atomic_t k = 0; k < pendingcount; k++) {
    unlink(pending[k]);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void installcleanup() {
  struct sigaction sa {};
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  for (size_t k = 0; k < 3; k++) {
    sigaction(CLEANUPSIGNALS[k], &sa, &oldactions[k]);
  }
}

void restoresignals() {
  for (size_t k = 0; k < 3; k++) {
    sigaction(CLEANUPSIGNALS[k], &oldactions[k], nullptr);
  }
}

// Fails with the caller's message: temporaries removed, signals as before.
bool giveup(std::string &error, const std::string &message) {
  removepending();
  restoresignals();
  error = message;
  return false;
}

bool writeall(int fd, const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes `dir` if it is missing (its parent must exist); true when it is a
// folder afterwards.
bool preparefolder(const std::string &dir, std::string &error) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0777) != 0) {
      error = "cannot make folder '" + dir + "': " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "'" + dir + "' is not a folder";
    return false;
  }
  return true;
}

} // namespace

bool writewordfiles(const std::string &dir, const wordcollection &c, int64_t bytes[MKDICTMAXLEN + 1],
                    std::string &error) {
  if (!preparefolder(dir, error)) {
    return false;
  }
  std::string targets[MKDICTMAXLEN + 1];
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
    targets[len] = dir + "/" + std::to_string(len) + ".cmp";
    // rename() cannot replace a folder; finding out only in the middle of
    // the renames would leave a mix of old and new files.
    struct stat st {};
    if (lstat(targets[len].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "cannot write '" + targets[len] + "': it is a folder";
      return false;
    }
  }
  const mode_t mask = umask(0);
  umask(mask);

  installcleanup();
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
    const std::string templ = dir + "/." + std::to_string(len) + ".cmp.XXXXXX";
    if (templ.size() >= PATH_MAX) {
      return giveup(error, "folder name too long: '" + dir + "'");
    }
    char *name = pending[len - 1];
    std::memcpy(name, templ.c_str(), templ.size() + 1);
    pendingcount = len;
    const int fd = mkstemp(name);
    if (fd < 0) {
      return giveup(error, "cannot write into folder '" + dir + "': " + std::strerror(errno));
    }
    std::vector<wordentry> entries;
    entries.reserve(c.words[len].size());
    for (const auto &[word, marked] : c.words[len]) {
      entries.push_back({word, marked});
    }
    const std::vector<uint8_t> file = encodewordfile(len, entries);
    bytes[len] = static_cast<int64_t>(file.size());
    // mkstemp() makes the file private; a dictionary is ordinary data.
    const bool written = fchmod(fd, 0666 & ~mask) == 0 && writeall(fd, file) && fsync(fd) == 0;
    const int writeerrno = errno;
    if (close(fd) != 0 || !written) {
      return giveup(error, "cannot write '" + targets[len] + "': " +
                               std::strerror(written ? errno : writeerrno));
    }
  }

  // Only now do the real names change, all six together: an interrupt is
  // held back until the last rename is done.
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  for (const int sig : CLEANUPSIGNALS) {
    sigaddset(&block, sig);
  }
  sigprocmask(SIG_BLOCK, &block, &old);
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
    if (rename(pending[len - 1], targets[len].c_str()) != 0) {
      const int renameerrno = errno;
      sigprocmask(SIG_SETMASK, &old, nullptr);
      return giveup(error, "cannot write '" + targets[len] + "': " + std::strerror(renameerrno));
    }
  }
  pendingcount = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  restoresignals();

  // The renames themselves are made durable by syncing the folder.
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return true;
}
