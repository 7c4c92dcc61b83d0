#include "tools/mkdict.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"

namespace {

// Names that the run has made and must remove if it stops: the new files
// not yet renamed into place, and the backups (second links) of the old
// ones.  The signal handler removes them, so it may only read names that
// are complete: a slot is counted before its name is filled in, and
// unlinking a name that does not exist (yet) is harmless.
char pending[mkdict_max_len][PATH_MAX];
volatile sig_atomic_t pendingcount = 0;
char backups[mkdict_max_len][PATH_MAX];
volatile sig_atomic_t backupcount = 0;

// Every signal whose default ends the process and that can be caught.
// SIGXFSZ is not among them: the program ignores it, so that a write past
// the file-size limit fails with EFBIG and takes the error path.
const int cleanup_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,  SIGSYS};
struct sigaction oldactions[NSIG];
bool handled[NSIG];

void removenames() {
  for (sig_atomic_t k = 0; k < pendingcount; k++) {
    unlink(pending[k]);
  }
  pendingcount = 0;
  for (sig_atomic_t k = 0; k < backupcount; k++) {
    unlink(backups[k]);
  }
  backupcount = 0;
}

// Removes what the run has made, then lets the signal do what it would
// have done without us.
void onsignal(int sig) {
  const int saved = errno;
  removenames();
  sigaction(sig, &oldactions[sig], nullptr);
  raise(sig);
  errno = saved;
}

bool cleanupsignal(int sig) {
  for (const int s : cleanup_signals) {
    if (s == sig) {
      return true;
    }
  }
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

// A signal the run was started with ignored (nohup) stays ignored.
void installcleanup() {
  struct sigaction sa {};
  sa.sa_handler = onsignal;
  sigemptyset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; sig++) {
    handled[sig] = false;
    if (cleanupsignal(sig) && sigaction(sig, nullptr, &oldactions[sig]) == 0 &&
        oldactions[sig].sa_handler != SIG_IGN) {
      handled[sig] = sigaction(sig, &sa, nullptr) == 0;
    }
  }
}

void restoresignals() {
  for (int sig = 1; sig < NSIG; sig++) {
    if (handled[sig]) {
      sigaction(sig, &oldactions[sig], nullptr);
      handled[sig] = false;
    }
  }
}

// Holds back every handled signal, so that the renames and a roll-back
// are never cut in two.
void blocksignals(sigset_t &old) {
  sigset_t block;
  sigemptyset(&block);
  for (int sig = 1; sig < NSIG; sig++) {
    if (handled[sig]) {
      sigaddset(&block, sig);
    }
  }
  sigprocmask(SIG_BLOCK, &block, &old);
}

// The folder stays locked from before the first temporary until the last
// backup is gone, so that two runs into one folder take turns.
int lockfd = -1;

// Fails with the caller's message: temporaries and backups removed,
// signals as before, the folder unlocked.
bool giveup(std::string &error, const std::string &message) {
  removenames();
  restoresignals();
  if (lockfd >= 0) {
    close(lockfd);
    lockfd = -1;
  }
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
    // mkdir() would only say "File exists" of a link to nowhere.
    struct stat link {};
    if (errno == ENOENT && lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::vector<char> target(PATH_MAX + 1, '\0');
      const ssize_t n = readlink(dir.c_str(), target.data(), PATH_MAX);
      error = "cannot make folder '" + dir + "': it is a symbolic link to '" +
              std::string(target.data(), n > 0 ? static_cast<size_t>(n) : 0) + "', which does not exist";
      return false;
    }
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

// Waits for the folder's lock, saying so when another run holds it.
bool lockfolder(const std::string &dir, std::string &error) {
  lockfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lockfd < 0) {
    return giveup(error, "cannot open folder '" + dir + "': " + std::strerror(errno));
  }
  if (flock(lockfd, LOCK_EX | LOCK_NB) == 0) {
    return true;
  }
  if (errno == EWOULDBLOCK) {
    complain("waiting for another run to finish writing into '" + dir + "'");
    int r = 0;
    while ((r = flock(lockfd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (r == 0) {
      return true;
    }
  }
  return giveup(error, "cannot lock folder '" + dir + "': " + std::strerror(errno));
}

bool copyname(char *slot, const std::string &name) {
  if (name.size() >= PATH_MAX) {
    return false;
  }
  std::memcpy(slot, name.c_str(), name.size() + 1);
  return true;
}

// pendingof[L] is the slot in `pending` of file L's temporary, or -1 when
// the dictionary has no file L.
bool writetemporaries(const std::string &dir, const std::string targets[mkdict_max_len + 1], const wordcollection &c,
                      int64_t bytes[mkdict_max_len + 1], int16_t pendingof[mkdict_max_len + 1], std::string &error) {
  const mode_t mask = umask(0);
  umask(mask);
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    pendingof[len] = -1;
    bytes[len] = -1;
    if (!writesfile(c, len)) {
      continue;
    }
    char *name = pending[pendingcount];
    if (!copyname(name, dir + "/." + std::to_string(len) + ".cmp.XXXXXX")) {
      return giveup(error, "folder name too long: '" + dir + "'");
    }
    pendingof[len] = static_cast<int16_t>(pendingcount);
    pendingcount = pendingcount + 1;
    const int fd = mkstemp(name);
    if (fd < 0) {
      return giveup(error, "cannot write into folder '" + dir + "': " + std::strerror(errno));
    }
    const std::vector<uint8_t> file = encodelength(c, len);
    bytes[len] = static_cast<int64_t>(file.size());
    // mkstemp() makes the file private; a dictionary is ordinary data.
    const bool written = fchmod(fd, 0666 & ~mask) == 0 && writeall(fd, file) && fsync(fd) == 0;
    const int writeerrno = errno;
    if (close(fd) != 0 || !written) {
      return giveup(error, "cannot write '" + targets[len] + "': " + std::strerror(written ? errno : writeerrno));
    }
  }
  return true;
}

// Gives each old word file a second name, so that it can be put back if a
// rename or a removal fails part-way.  A name that is a folder has nothing
// to keep (its rename fails and rolls back the others).  backupof[L] is
// the slot in `backups` of file L's backup, or -1.
bool makebackups(const std::string &dir, const std::string targets[mkdict_max_len + 1],
                 int16_t backupof[mkdict_max_len + 1], std::string &error) {
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    backupof[len] = -1;
    struct stat st {};
    if (lstat(targets[len].c_str(), &st) != 0) {
      if (errno == ENOENT) {
        continue;
      }
      return giveup(error, "cannot write '" + targets[len] + "': " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
      continue;
    }
    // The lock keeps other runs out, so a name of this run's own process
    // id can only be left over from one that was killed outright.
    char *name = backups[backupcount];
    if (!copyname(name, dir + "/." + std::to_string(len) + ".cmp.old." + std::to_string(getpid()))) {
      return giveup(error, "folder name too long: '" + dir + "'");
    }
    backupcount = backupcount + 1;
    unlink(name);
    if (link(targets[len].c_str(), name) != 0) {
      return giveup(error, "cannot keep the old '" + targets[len] + "' until the new one is in place: " +
                               std::strerror(errno));
    }
    backupof[len] = static_cast<int16_t>(backupcount - 1);
  }
  return true;
}

bool writeorrollback(const std::string &dir, const wordcollection &c, int64_t bytes[mkdict_max_len + 1],
                     bool removed[mkdict_max_len + 1], std::string &error) {
  std::string targets[mkdict_max_len + 1];
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    targets[len] = dir + "/" + std::to_string(len) + ".cmp";
    removed[len] = false;
  }
  installcleanup();
  int16_t backupof[mkdict_max_len + 1] = {};
  int16_t pendingof[mkdict_max_len + 1] = {};
  if (!lockfolder(dir, error) || !writetemporaries(dir, targets, c, bytes, pendingof, error) ||
      !makebackups(dir, targets, backupof, error)) {
    return false;
  }

  // Only now do the real names change, all together: signals wait until
  // the last rename or removal, or the roll-back, is done.  Nothing from
  // here to the unblocking allocates, so nothing can throw half-way.  An
  // old file that the new dictionary has no words for goes; its backup
  // brings it back in a roll-back.
  sigset_t old;
  blocksignals(old);
  int16_t failed = 0;
  int renameerrno = 0;
  for (int16_t len = 1; len <= mkdict_max_len && failed == 0; len++) {
    const int16_t p = pendingof[len];
    const bool ok = p >= 0 ? rename(pending[p], targets[len].c_str()) == 0
                           : backupof[len] < 0 || unlink(targets[len].c_str()) == 0;
    if (!ok) {
      failed = len;
      renameerrno = errno;
    }
  }
  int16_t notrestored = 0;
  int restoreerrno = 0;
  const char *kept = nullptr;
  for (int16_t len = 1; len < failed; len++) {
    // Put the old file back, or take away the new one where there was none.
    const int16_t b = backupof[len];
    if (b < 0 && pendingof[len] < 0) {
      continue;
    }
    const bool ok = b >= 0 ? rename(backups[b], targets[len].c_str()) == 0 : unlink(targets[len].c_str()) == 0;
    if (!ok && notrestored == 0) {
      notrestored = len;
      restoreerrno = errno;
      kept = b >= 0 ? backups[b] : nullptr;
    }
  }
  if (failed != 0) {
    // The temporaries from the failed one on are still there.
    for (int16_t len = failed; len <= mkdict_max_len; len++) {
      if (pendingof[len] >= 0) {
        unlink(pending[pendingof[len]]);
      }
    }
  }
  pendingcount = 0;
  // A backup that could not go back is the only copy of its old file.
  for (sig_atomic_t k = 0; k < backupcount; k++) {
    if (kept == nullptr || std::strcmp(backups[k], kept) != 0) {
      unlink(backups[k]);
    }
  }
  backupcount = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (failed != 0) {
    std::string message = (pendingof[failed] >= 0 ? "cannot write '" : "cannot remove the old '") + targets[failed] +
                          "': " + std::strerror(renameerrno);
    if (notrestored != 0) {
      message += "; and cannot put back the old '" + targets[notrestored] + "': " + std::strerror(restoreerrno) +
                 (kept != nullptr ? ", it is kept as '" + std::string(kept) + "'" : std::string());
    }
    return giveup(error, message);
  }
  restoresignals();
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    removed[len] = pendingof[len] < 0 && backupof[len] >= 0;
  }

  // The renames themselves are made durable by syncing the folder.
  fsync(lockfd);
  close(lockfd);
  lockfd = -1;
  return true;
}

} // namespace

bool writewordfiles(const std::string &dir, const wordcollection &c, int64_t bytes[mkdict_max_len + 1],
                    bool removed[mkdict_max_len + 1], std::string &error) {
  if (!preparefolder(dir, error)) {
    return false;
  }
  try {
    return writeorrollback(dir, c, bytes, removed, error);
  } catch (const std::bad_alloc &) {
    std::string ignored;
    giveup(ignored, "");
    throw;
  }
}
