// Feeds arbitrary bytes to the word-file reader and the candidate loader,
// as a word file of one length 1 to 26, and checks what they promise
// whatever the bytes: no access outside the buffers (the sanitizers), every
// decoded word exactly N characters of codes 64 to 96, and a loader that
// stores exactly the decoded words that fit, in file order and with their
// marks, so that its two passes agree, and that warns of the damage exactly
// when there is some.  It may end only with the bad-header message or, past
// the block limit of a length up to six, the WORDS message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/support.h"

namespace {

// Each letter longest_word times: enough for any word to fit, so a decoded
// word fits exactly when all its characters are letters.
constexpr int copy_count = longest_word;
char PHRASE[26 * copy_count + 1];
std::string DIR;
std::string DATA;   // the input; every N.cmp is a second name of it
int DATAFD = -1;    // the input, kept open: each input is written in place
FILE *MESSAGES;     // the loader's standard error, kept for every input
char *MESSAGETEXT;  // what it holds
size_t MESSAGESIZE; // how many bytes of that this input wrote

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

void removefiles() {
  for (int len = 1; len <= longest_word; len++) {
    unlink((DIR + "/" + std::to_string(len) + ".cmp").c_str());
  }
  unlink(DATA.c_str());
  rmdir(DIR.c_str());
  close(DATAFD);
  std::fclose(MESSAGES);
  std::free(MESSAGETEXT);
}

void fuzzsetup() {
  // A memory file system spares every input a trip through a disk journal.
  std::string templ = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  templ += "/wordloom-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    std::abort();
  }
  DIR = templ;
  DATA = DIR + "/input";
  DATAFD = open(DATA.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  check(DATAFD >= 0);
  // Hard links: the loader's open() then finds the file without a
  // symbolic link to follow.
  for (int len = 1; len <= longest_word; len++) {
    check(link(DATA.c_str(), (DIR + "/" + std::to_string(len) + ".cmp").c_str()) == 0);
  }
  std::atexit(removefiles);
  MESSAGES = open_memstream(&MESSAGETEXT, &MESSAGESIZE);
  check(MESSAGES != nullptr);
  for (int k = 0; k < 26 * copy_count; k++) {
    PHRASE[k] = static_cast<char>('A' + k % 26);
  }
  PHRASE[26 * copy_count] = '\0';
  // The phrase state is set up once: loading must leave it as it was.
  setphrase(PHRASE);
  setupwordstack();
  ENDHOOK = throwingexit;
}

// The letter counts, the letters left and the stack depth that every load
// must leave as it found them.
bool phraseunchanged() {
  for (int c = 0; c < 256; c++) {
    if (HISTOGRAM[c] != (c >= 'A' && c <= 'Z' ? copy_count : 0)) {
      return false;
    }
  }
  return LETTERSLEFT == 26 * copy_count && WORDARRAYINDEX == 0;
}

void freestore() {
  for (int len = 0; len <= longest_word; len++) {
    std::free(WORDS[len]);
    std::free(INTERESTINGS[len]);
    WORDS[len] = nullptr;
    INTERESTINGS[len] = nullptr;
    COUNTS[len] = 0;
  }
}

struct decoded {
  bool header;                  // the two header codes were 0
  std::string fits;             // the decoded words made of letters, in order, one after another
  std::vector<bool> marked;     // the mark of each
  bool damaged;                 // a letter code 26 to 31, no end code, or bytes after it
};

// Decodes the bytes directly and checks every record.
decoded decodeall(const uint8_t *data, size_t size, int16_t len) {
  decoded d{false, {}, {}, false};
  if (size == 0) {
    return d; // fmemopen refuses a zero size; no header can be read anyway
  }
  WORDFILE = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  check(WORDFILE != nullptr);
  in_index = 0;
  char buffer[longest_word + 1];
  std::memset(buffer, '@', sizeof buffer);
  buffer[len] = '\0';
  d.header = readheader() == 1;
  int16_t marked = 0;
  while (readwordfrom(buffer, len, &marked) != 0) {
    check(std::strlen(buffer) == static_cast<size_t>(len));
    bool letters = true;
    for (int p = 0; p < len; p++) {
      check(buffer[p] >= 64 && buffer[p] <= 96);
      letters = letters && buffer[p] >= 'A' && buffer[p] <= 'Z';
    }
    check(marked == 0 || marked == 1);
    if (letters) {
      d.fits.append(buffer, static_cast<size_t>(len));
      d.marked.push_back(marked != 0);
    }
    for (int p = 0; p < len; p++) {
      d.damaged = d.damaged || buffer[p] > 'Z';
    }
  }
  d.damaged = d.damaged || std::feof(WORDFILE) != 0 || std::fgetc(WORDFILE) != EOF;
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return d;
}

// True when the loader wrote `text` to its standard error.
bool written(const char *text) {
  std::fflush(stderr);
  return std::string_view(MESSAGETEXT, MESSAGESIZE).find(text) != std::string_view::npos;
}

// The loader's messages go to a memory stream, so that they can be checked
// and fd 2 stays free for sanitizer reports.
void loadall(int16_t len, bool flags, int16_t status, const decoded &d) {
  resetsettings();
  FILE *const realstderr = stderr;
  check(std::fseek(MESSAGES, 0, SEEK_SET) == 0);
  stderr = MESSAGES;
  WORDDIR = DIR.c_str();
  MIN_WORD_LEN = len;
  MAX_WORD_LEN = len;
  FLAG_INTERESTING = flags ? 1 : 0;
  STATUS = status;
  const size_t n = d.marked.size();
  const bool fitsblock = len > short_words || (n + 1) * (static_cast<size_t>(len) + 1) <= store_block_limit;
  try {
    readwords();
    check(d.header && (n == 0 || fitsblock));
    check(COUNTS[len] == static_cast<int32_t>(n));
    check(MAX_WORD_LEN == (n == 0 ? 0 : len) && MIN_WORD_LEN == len);
    for (size_t j = 0; j < n; j++) {
      const char *w = WORDS[len] + j * (static_cast<size_t>(len) + 1);
      check(std::memcmp(w, d.fits.data() + j * static_cast<size_t>(len), static_cast<size_t>(len)) == 0 &&
            w[len] == '\0');
      check(candidateinteresting(len, static_cast<int32_t>(j)) == (flags && d.marked[j] ? 1 : 0));
    }
    check(n == 0 || WORDS[len][n * (static_cast<size_t>(len) + 1)] == '\0');
    check(written("\nWarning: word file ") == d.damaged);
  } catch (const exitcalled &e) {
    check(e.code == exit_fault);
    const bool badheader = written("has bad header.\n");
    const std::string block = "\nreadwords(): calloc() failed for WORDS[" + std::to_string(len) + "].\n";
    check(badheader == !d.header);
    check(badheader || (!fitsblock && written(block.c_str())));
    if (WORDFILE != nullptr) {
      std::fclose(WORDFILE);
      WORDFILE = nullptr;
    }
  }
  check(phraseunchanged());
  stderr = realstderr;
  freestore();
}

} // namespace

// The first byte of an input chooses how the rest is loaded: as the word
// file of which length, with or without the bitmap of marks, at which
// status level; the rest is the file.  One load per input, not one per
// length, keeps the fuzzer at thousands of inputs a second, and the
// fuzzer still reaches every length, since it learns what the byte does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzzsetup();
    ready = true;
  }
  if (size == 0) {
    return 0;
  }
  const int16_t len = static_cast<int16_t>(data[0] % longest_word + 1);
  const bool flags = (data[0] / longest_word) % 2 == 1;
  const int16_t status = static_cast<int16_t>((data[0] / (2 * longest_word)) % 4);
  data++;
  size--;
  check(ftruncate(DATAFD, static_cast<off_t>(size)) == 0);
  check(size == 0 || pwrite(DATAFD, data, size, 0) == static_cast<ssize_t>(size));
  loadall(len, flags, status, decodeall(data, size, len));
  return 0;
}
