#include "dictionary/dictionary.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "settings/settings.h"

int32_t COUNTS[longest_word + 1] = {};
char *WORDS[longest_word + 1] = {};
uint8_t *INTERESTINGS[longest_word + 1] = {};
const uint8_t masks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
memoryfiles *MEMORYFILES = nullptr;

// What the first pass found wrong with each word file, by length, for the
// warnings after the loading: null for an intact file.  The reading rules
// make the best of a damaged file, so the run goes on, but the user is told.
static const char *damage[longest_word + 1] = {};

[[noreturn]] static void fail(const char *format, const char *name) {
  std::fprintf(stderr, format, name);
  endprocess(exit_fault);
}

enum openresult { open_ok, open_failed, not_regular };

static openresult readyreader(int16_t len, char *buffer) {
  in_index = 0;
  std::memset(buffer, '@', static_cast<size_t>(len));
  buffer[len] = '\0';
  return open_ok;
}

// Opens a word file and readies the reader and the word buffer.  Only a
// regular file is read: a FIFO would block the open (hence O_NONBLOCK,
// which a regular file ignores) and a device such as /dev/zero would never
// end.  Letters below the first record's prefix count would otherwise be
// undefined: '@' never fits a phrase, so such a word is dropped like any
// damaged one.
static openresult openwordfile(const char *s, int16_t len, char *buffer) {
  if (MEMORYFILES != nullptr) {
    std::vector<uint8_t> &bytes = MEMORYFILES->files[len];
    WORDFILE = fmemopen(bytes.data(), bytes.size(), "rb");
    return WORDFILE != nullptr ? readyreader(len, buffer) : open_failed;
  }
  const int fd = open(s, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return open_failed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return open_failed;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return not_regular;
  }
  WORDFILE = fdopen(fd, "rb");
  if (WORDFILE == nullptr) {
    close(fd);
    return open_failed;
  }
  return readyreader(len, buffer);
}

// Letter codes 26 to 31 decode to the characters 91 to 96.
static bool hasbadletter(const char *word) {
  for (; *word != '\0'; word++) {
    if (*word > 'Z') {
      return true;
    }
  }
  return false;
}

int32_t countwordfile(const char *s, int16_t len) {
  char buffer[longest_word + 1];
  const openresult opened = openwordfile(s, len, buffer);
  if (opened == not_regular) {
    fail("\ncountwordfile(): word file '%s' is not a regular file.\n", s);
  }
  if (opened != open_ok) {
    fail("\ncountwordfile(): fopen() failed for word file '%s'.\n", s);
  }
  if (readheader() == 0) {
    fail("\nDictionary file '%s' has bad header.\n", s);
  }
  int32_t count = 0;
  int16_t flag = 0;
  bool badletter = false;
  while (readwordfrom(buffer, len, &flag) != 0) {
    if (TAKENOUTCOUNT != 0 && givenwordread(buffer, len, flag, count)) {
      continue;
    }
    // A count that would pass 2^31 - 1 (a file of over a gigabyte of
    // repeated records) stays there: far past the block limit either way.
    if (testword(buffer, flag) == 1) {
      count = count < INT32_MAX ? count + 1 : count;
    } else {
      badletter = badletter || hasbadletter(buffer);
    }
  }
  // The list ended at the end code unless the reader met the end of the
  // file (or could not read on); after the end code only the fill bits of
  // its byte may follow.
  if (badletter) {
    damage[len] = "it holds letter codes from 26 to 31";
  } else if (std::feof(WORDFILE) != 0 || std::ferror(WORDFILE) != 0) {
    damage[len] = "it ends without its end code";
  } else if (getc_unlocked(WORDFILE) != EOF) {
    damage[len] = "it has bytes after its end code";
  } else {
    damage[len] = nullptr;
  }
  const int closed = std::fclose(WORDFILE);
  WORDFILE = nullptr;
  if (closed != 0) {
    fail("\ncountwordfile(): fclose() failed for word file '%s'.\n", s);
  }
  return count;
}

int32_t readwordfile(const char *s, int16_t len, int32_t count) {
  char buffer[longest_word + 1];
  const openresult opened = openwordfile(s, len, buffer);
  if (opened == not_regular) {
    fail("\nreadwordfile(): word file '%s' is not a regular file.\n", s);
  }
  if (opened != open_ok) {
    fail("\nreadwordfile(): fopen() failed for word file '%s'.\n", s);
  }
  readheader(); // vetted by the first pass
  const bool flags = INTERESTING != 0 || FLAG_INTERESTING != 0;
  const size_t slot = static_cast<size_t>(len) + 1;
  int32_t index = 0;
  int16_t flag = 0;
  while (readwordfrom(buffer, len, &flag) != 0) {
    if ((TAKENOUTCOUNT != 0 && givenwordread(buffer, len, flag, index)) || testword(buffer, flag) != 1) {
      continue;
    }
    std::memcpy(WORDS[len] + static_cast<size_t>(index) * slot, buffer, slot);
    if (flags) {
      uint8_t &byte = INTERESTINGS[len][index / 8];
      byte = static_cast<uint8_t>(flag != 0 ? byte | masks[index % 8] : byte & ~masks[index % 8]);
    }
    index++;
    // A file that grew between the passes must not overrun the block.
    if (index >= count) {
      break;
    }
  }
  const int closed = std::fclose(WORDFILE);
  WORDFILE = nullptr;
  if (closed != 0) {
    std::fprintf(stderr, "\nreadwordfile(): fclose() failed for word file '%s'.\n", s);
  }
  return index;
}

static std::string wordfilename(int16_t len) {
  if (MEMORYFILES != nullptr) {
    return MEMORYFILES->name + " (" + std::to_string(len) + (len == 1 ? " letter)" : " letters)");
  }
  std::string name;
  if (WORDDIR != nullptr) {
    name = WORDDIR;
    if (name.back() != '/') {
      name += '/';
    }
  }
  return name + std::to_string(len) + ".cmp";
}

// True when the word file `name` is not there at all (a file that is
// there but cannot be read is not missing).
static bool missing(const std::string &name, int16_t len) {
  if (MEMORYFILES != nullptr) {
    return !MEMORYFILES->present[len];
  }
  struct stat st {};
  return stat(name.c_str(), &st) != 0 && errno == ENOENT;
}

void readwords() {
  // The totals and the bytes figure are 64-bit: a huge damaged file can
  // count 2^31 - 1 words, far past the block limit, before that limit ends
  // the run, and the figure must not wrap on the way.
  int64_t wordtotal = 0;
  int64_t bytetotal = 0;
  // The percentages are worked out in 32 bits, where 2 x M cannot overflow.
  const int32_t m = STRINGLEN < MAX_WORD_LEN ? STRINGLEN : MAX_WORD_LEN;
  std::FILE *const screen = display();
  if (STATUS == 0) {
    std::fputs("          ", screen);
  }
  for (int16_t len = 1; len <= longest_word; len++) {
    if (len > STRINGLEN || len < MIN_WORD_LEN || len > MAX_WORD_LEN) {
      COUNTS[len] = 0;
      damage[len] = nullptr;
      continue;
    }
    const std::string name = wordfilename(len);
    // Only the short lengths must have a file; a dictionary without words
    // of a longer length need not have one, and its run stays as it was.
    if (len > short_words && missing(name, len)) {
      COUNTS[len] = 0;
      damage[len] = nullptr;
      continue;
    }
    const int32_t p1 = (200 * len - 100) / (2 * m);
    if (STATUS != 0) {
      std::fprintf(screen, "File '%s': ", name.c_str());
    } else {
      std::fprintf(screen, "\b\b\b\b\b\b\b\b\b\b%2d/%2d %3d%%", len, static_cast<int>(m),
                   static_cast<int>(p1));
    }
    const int32_t words = countwordfile(name.c_str(), len);
    COUNTS[len] = words;
    const int64_t bytes = static_cast<int64_t>(words) * (len + 1);
    if (STATUS != 0) {
      std::fprintf(screen, "%ld words (%ld bytes); ", static_cast<long>(words), static_cast<long>(bytes));
    } else {
      const int32_t p2 = ((200 * len) / (2 * m) + p1) / 2;
      std::fprintf(screen, "\b\b\b\b%3d%%", static_cast<int>(p2));
    }
    if (words != 0) {
      wordtotal += words;
      bytetotal += bytes;
      const int64_t block = (static_cast<int64_t>(words) + 1) * (len + 1);
      WORDS[len] = block > store_block_limit && len <= short_words
                       ? nullptr
                       : static_cast<char *>(std::calloc(static_cast<size_t>(words) + 1, static_cast<size_t>(len) + 1));
      if (WORDS[len] == nullptr) {
        std::fprintf(stderr, "\nreadwords(): calloc() failed for WORDS[%d].\n", len);
        endprocess(exit_fault);
      }
      if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
        INTERESTINGS[len] = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(words / 8) + 1, 1));
        if (INTERESTINGS[len] == nullptr) {
          std::fputs("\nreadwords(): calloc() failed for INTERESTINGS.\n", stderr);
          endprocess(exit_fault);
        }
      }
      if (STATUS != 0) {
        std::fputs("reading...", screen);
      }
      if (readwordfile(name.c_str(), len, words) != words) {
        fail("\nreadwords(): wrong number of words read from file '%s'.\n", name.c_str());
      }
    } else {
      WORDS[len] = nullptr;
    }
    if (STATUS != 0) {
      std::fprintf(screen, "%ld words read.\n", static_cast<long>(words));
    }
  }
  if (STATUS != 0) {
    std::fprintf(screen, "%ld words total (%ld bytes total); ", static_cast<long>(wordtotal),
                 static_cast<long>(bytetotal));
  } else {
    std::fputs("\b\b\b\b\b\b\b\b\b\b", screen);
  }
  narrowlengths();
  std::fprintf(screen, "shortest=%d, longest=%d\n", MIN_WORD_LEN, MAX_WORD_LEN);
  for (int16_t len = 1; len <= longest_word; len++) {
    if (damage[len] != nullptr) {
      std::fprintf(stderr, "Warning: word file '%s' is damaged (%s); its words may be incomplete.\n",
                   wordfilename(len).c_str(), damage[len]);
    }
  }
}

void narrowlengths() {
  int16_t shortest = 0;
  int16_t longest = 0;
  for (int16_t len = 1; len <= longest_word; len++) {
    if (COUNTS[len] != 0) {
      shortest = shortest == 0 ? len : shortest;
      longest = len;
    }
  }
  if (longest < MAX_WORD_LEN) {
    MAX_WORD_LEN = longest;
  }
  if (shortest > MIN_WORD_LEN) {
    MIN_WORD_LEN = shortest;
  }
}

void resetdictionary() {
  for (int len = 0; len <= longest_word; len++) {
    std::free(WORDS[len]);
    std::free(INTERESTINGS[len]);
    WORDS[len] = nullptr;
    INTERESTINGS[len] = nullptr;
    COUNTS[len] = 0;
  }
  std::free(TAKENOUT);
  TAKENOUT = nullptr;
  TAKENOUTCOUNT = 0;
  std::free(WORDARRAY);
  std::free(INTERESTINGARRAY);
  WORDARRAY = nullptr;
  INTERESTINGARRAY = nullptr;
  WORDARRAYINDEX = 0;
  STRING = nullptr;
  STRINGLEN = 0;
  LETTERSLEFT = 0;
  for (int c = 0; c < 256; c++) {
    HISTOGRAM[c] = 0;
  }
  WORDFILE = nullptr;
  in_index = 0;
  MEMORYFILES = nullptr;
}
