#include "dictionary/dictionary.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

[[noreturn]] static void fail(const char *format, const char *name) {
  std::fprintf(stderr, format, name);
  endprocess(exit_fault);
}

// No memory for the words of length `len`: for their block, or for reading
// their file and keeping its words on the way there.
[[noreturn]] static void nomemory(int16_t len) {
  std::fprintf(stderr, "\nreadwords(): calloc() failed for WORDS[%d].\n", len);
  endprocess(exit_fault);
}

// A word file read whole, with the zero padding that the scan reads past
// its end.  The loading keeps two: the bytes the first pass decoded, and
// those the second pass reads again to make sure that the file is still
// the one decoded.  Both grow together, so that only the first pass of a
// file ever allocates for its bytes.
struct filebytes {
  uint8_t *bytes;
  size_t size;
  size_t capacity; // bytes of room, padding included
};
static filebytes decoded = {};
static filebytes again = {};
// Room enough for any file of the English dictionary.
static constexpr size_t first_room = size_t{64} << 10;

// The words the first pass kept, which the second pass copies to the store.
static keptwords kept = {};

enum readresult { read_ok, open_failed, not_regular, close_failed, no_memory };

// Room for `size` bytes and the padding, keeping the f.size bytes read so
// far.  It comes in large steps, so that the files of a dictionary, one
// after another, seldom need more.
static bool makeroom(filebytes &f, size_t size) {
  const size_t need = size + scan_padding;
  if (need <= f.capacity) {
    return true;
  }
  size_t room = f.capacity < first_room / 2 ? first_room : 2 * f.capacity;
  room = room < need ? need : room;
  uint8_t *grown = nullptr;
  if (f.size == 0) {
    std::free(f.bytes);
    f.bytes = nullptr;
    f.capacity = 0;
    grown = static_cast<uint8_t *>(std::malloc(room));
  } else {
    grown = static_cast<uint8_t *>(std::realloc(f.bytes, room));
  }
  if (grown == nullptr) {
    return false;
  }
  f.bytes = grown;
  f.capacity = room;
  return true;
}

// Reads the word file `s` whole into `f`: one read for a file that is as
// large as it was when opened.  Only a regular file is read (see
// openregularfile()).  A read that fails ends the bytes where it failed,
// as the end of the file would.  A run on a word list reads file `len`
// from the list's files in memory.
static readresult readwhole(const char *s, int16_t len, filebytes &f) {
  if (MEMORYFILES != nullptr) {
    const std::vector<uint8_t> &bytes = MEMORYFILES->files[len];
    f.size = 0;
    if (!makeroom(f, bytes.size())) {
      return no_memory;
    }
    std::memcpy(f.bytes, bytes.data(), bytes.size());
    f.size = bytes.size();
    std::memset(f.bytes + f.size, 0, scan_padding);
    return read_ok;
  }
  const regularfile file = openregularfile(s);
  if (file.notregular) {
    return not_regular;
  }
  if (file.fd < 0) {
    return open_failed;
  }
  const int fd = file.fd;
  // A byte more than its size, so that a file that has grown is seen to.
  const size_t size = file.size;
  f.size = 0;
  ssize_t got = makeroom(f, size + 1) ? read(fd, f.bytes, size + 1) : -2;
  f.size = got > 0 ? static_cast<size_t>(got) : 0;
  while (got > 0 && f.size > size) {
    got = makeroom(f, 2 * f.size) ? read(fd, f.bytes + f.size, f.size) : -2;
    f.size += got > 0 ? static_cast<size_t>(got) : 0;
  }
  const bool closed = close(fd) == 0;
  if (got == -2) {
    return no_memory;
  }
  std::memset(f.bytes + f.size, 0, scan_padding);
  return closed ? read_ok : close_failed;
}

// Reads the file for a pass, and ends the run when it cannot be read at
// all, with the messages of that pass; true when it closed as it should.
static bool readforpass(const char *s, int16_t len, filebytes &f, const char *openfailed, const char *notregular) {
  switch (readwhole(s, len, f)) {
  case open_failed:
    fail(openfailed, s);
  case not_regular:
    fail(notregular, s);
  case no_memory:
    nomemory(len);
  case close_failed:
    return false;
  case read_ok:
    break;
  }
  return true;
}

// What the first pass found wrong with each word file, by length, for the
// warnings after the loading: null for an intact file.  The reading rules
// make the best of a damaged file, so the run goes on, but the user is told.
static const char *damage[longest_word + 1] = {};

// The words of a length up to short_words are kept only as far as its block
// may hold them: past that the run ends once they are counted.
static void readyscan(int16_t len) {
  kept.kept = 0;
  kept.outofmemory = false;
  kept.limit = len <= short_words ? static_cast<size_t>(store_block_limit / (len + 1)) : SIZE_MAX;
}

int32_t countwordfile(const char *s, int16_t len) {
  const bool closed = readforpass(s, len, decoded, "\ncountwordfile(): fopen() failed for word file '%s'.\n",
                                  "\ncountwordfile(): word file '%s' is not a regular file.\n");
  if (!wordfileheader(decoded.bytes, decoded.size)) {
    fail("\nDictionary file '%s' has bad header.\n", s);
  }
  readyscan(len);
  const wordscan scan = scanwordfile(decoded.bytes, decoded.size, len, kept);
  damage[len] = scan.damage;
  if (!closed) {
    fail("\ncountwordfile(): fclose() failed for word file '%s'.\n", s);
  }
  // The other buffer is made as large now, so that the second pass never
  // needs memory of its own.
  again.size = 0;
  if (!makeroom(again, decoded.size + 1)) {
    nomemory(len);
  }
  return scan.count;
}

// The second pass reads the file again, but decodes it again only if its
// bytes have changed since the first: a file that changed between the
// passes fills the block as far as its new words go, and never past it.
int32_t readwordfile(const char *s, int16_t len, int32_t count) {
  const bool closed = readforpass(s, len, again, "\nreadwordfile(): fopen() failed for word file '%s'.\n",
                                  "\nreadwordfile(): word file '%s' is not a regular file.\n");
  if (again.size != decoded.size || std::memcmp(again.bytes, decoded.bytes, decoded.size) != 0) {
    readyscan(len);
    scanwordfile(again.bytes, again.size, len, kept);
  }
  const size_t n = kept.kept < static_cast<size_t>(count) ? kept.kept : static_cast<size_t>(count);
  std::memcpy(WORDS[len], kept.slots, n * (static_cast<size_t>(len) + 1));
  if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
    std::memcpy(INTERESTINGS[len], kept.marks, n / 8);
    if (n % 8 != 0) {
      INTERESTINGS[len][n / 8] = static_cast<uint8_t>(kept.marks[n / 8] & ~(0xFF >> (n % 8)));
    }
  }
  if (!closed) {
    std::fprintf(stderr, "\nreadwordfile(): fclose() failed for word file '%s'.\n", s);
  }
  return static_cast<int32_t>(n);
}

// The buffers of the passes, which only the loading needs.
static void freebuffers() {
  std::free(decoded.bytes);
  std::free(again.bytes);
  std::free(kept.slots);
  std::free(kept.marks);
  decoded = {};
  again = {};
  kept = {};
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

// True when the word file `name` is not there at all.  A name that is
// there is read, and reported when it cannot be: a dangling symbolic link,
// a file without read permission and a folder end the run as they would
// for the six short lengths, instead of leaving out that length's words
// without a word.
static bool missing(const std::string &name, int16_t len) {
  if (MEMORYFILES != nullptr) {
    return !MEMORYFILES->present[len];
  }
  struct stat st {};
  return lstat(name.c_str(), &st) != 0 && errno == ENOENT;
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
    // Reading the file may wait; the screen shows where the loading is.
    showdisplay();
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
      // The first pass keeps every word it counts, unless memory ran
      // out (or, for a short length, the block limit has been passed).
      const bool allkept = kept.kept == static_cast<size_t>(words);
      WORDS[len] = (block > store_block_limit && len <= short_words) || !allkept
                       ? nullptr
                       : static_cast<char *>(std::calloc(static_cast<size_t>(words) + 1, static_cast<size_t>(len) + 1));
      if (WORDS[len] == nullptr) {
        nomemory(len);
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
  freebuffers();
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
  freebuffers();
}
