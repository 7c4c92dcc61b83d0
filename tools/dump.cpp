#include "tools/mkdict.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"

int16_t lengthfromname(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // One or two digits, no leading zero, then ".cmp".
  const size_t digits = base.size() - 4;
  if (base.size() < 5 || base.size() > 6 || base.compare(digits, 4, ".cmp") != 0 || base[0] < '1' ||
      base[0] > '9' || (digits == 2 && (base[1] < '0' || base[1] > '9'))) {
    return 0;
  }
  const int n = digits == 1 ? base[0] - '0' : (base[0] - '0') * 10 + (base[1] - '0');
  return static_cast<int16_t>(n <= mkdict_max_len ? n : 0);
}

// Opens a word file for reading into WORDFILE, as the program does: only a
// regular file.
static bool openwordfile(const std::string &path) {
  const regularfile file = openregularfile(path.c_str());
  if (file.notregular) {
    complain("word file '" + path + "' is not a regular file");
    return false;
  }
  if (file.fd < 0) {
    complain("cannot open word file '" + path + "': " + std::strerror(file.error));
    return false;
  }
  const int fd = file.fd;
  WORDFILE = fdopen(fd, "rb");
  if (WORDFILE == nullptr) {
    const int openerrno = errno;
    close(fd);
    complain("cannot open word file '" + path + "': " + std::strerror(openerrno));
    return false;
  }
  return true;
}

int dumpwordfile(const std::string &path, int16_t len) {
  if (!openwordfile(path)) {
    return mkdict_error;
  }
  // The loader's calling order: reset the bit reader, NUL after the last
  // letter, header, then records until the end.  The '@' fill shows up in
  // a first record that wrongly claims letters of a predecessor.
  in_index = 0;
  std::vector<char> buffer(static_cast<size_t>(len) + 1, '@');
  buffer[static_cast<size_t>(len)] = '\0';
  if (readheader() == 0) {
    // A folder opens, and so may a file that then fails to read; the
    // system's reason says more than the header would.
    const int readerrno = errno;
    const bool readfailed = std::ferror(WORDFILE) != 0;
    std::fclose(WORDFILE);
    WORDFILE = nullptr;
    complain(readfailed ? "cannot read word file '" + path + "': " + std::strerror(readerrno)
                        : "'" + path + "' is not a word file: bad header");
    return mkdict_error;
  }
  int64_t damaged = 0;
  int16_t marked = 0;
  while (readwordfrom(buffer.data(), len, &marked) != 0) {
    for (int16_t p = 0; p < len; p++) {
      if (buffer[static_cast<size_t>(p)] < 'A' || buffer[static_cast<size_t>(p)] > 'Z') {
        damaged++;
        break;
      }
    }
    if (marked != 0) {
      std::fputc('*', stdout);
    }
    std::fputs(buffer.data(), stdout);
    std::fputc('\n', stdout);
  }
  // The reader ends the list at the end code or at the end of the file
  // alike; only in the second case has the stream met its end.
  const bool cutshort = std::feof(WORDFILE) != 0;
  const bool readfailed = std::ferror(WORDFILE) != 0;
  const int readerrno = errno;
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain(std::string("error writing standard output: ") + std::strerror(errno));
    return mkdict_error;
  }
  if (readfailed) {
    complain("cannot read word file '" + path + "': " + std::strerror(readerrno));
    return mkdict_error;
  }
  if (damaged > 0) {
    complain("'" + path + "': " + std::to_string(damaged) +
             " damaged word(s), with characters other than A to Z (a file of another word length?)");
    return mkdict_error;
  }
  if (cutshort) {
    complain("'" + path + "' has no end code: the file is cut short");
    return mkdict_error;
  }
  return mkdict_ok;
}

int dumpwordfolder(const std::string &dir) {
  bool any = false;
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    const std::string path = dir + "/" + std::to_string(len) + ".cmp";
    // Any entry of the name is dumped, or said to be no word file: a link
    // that leads nowhere is not a length without words.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
      continue;
    }
    any = true;
    const int code = dumpwordfile(path, len);
    if (code != mkdict_ok) {
      return code;
    }
  }
  if (!any) {
    complain("no word files (1.cmp to " + std::to_string(mkdict_max_len) + ".cmp) in '" + dir + "'");
    return mkdict_error;
  }
  return mkdict_ok;
}
