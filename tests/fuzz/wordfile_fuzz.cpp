// Feeds arbitrary bytes to the word-file reader and the candidate loader,
// as a word file of every length 1 to 26, and checks what they promise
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
#include <string>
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
std::string DATA; // the input, written once; every N.cmp links to it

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
  for (int len = 1; len <= longest_word; len++) {
    check(symlink("input", (DIR + "/" + std::to_string(len) + ".cmp").c_str()) == 0);
  }
  std::atexit(removefiles);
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
  std::vector<wordentry> fits;  // the decoded words made of letters, in order
  bool damaged;                 // a letter code 26 to 31, no end code, or bytes after it
};

// Decodes the bytes directly and checks every record.
decoded decodeall(const uint8_t *data, size_t size, int16_t len) {
  decoded d{false, {}, false};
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
      d.fits.push_back({std::string(buffer, static_cast<size_t>(len)), marked != 0});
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

// The loader's messages go to a memory stream, so that they can be checked
// and fd 2 stays free for sanitizer reports.
void loadall(int16_t len, bool flags, int16_t status, const decoded &d) {
  resetsettings();
  FILE *const realstderr = stderr;
  char *messages = nullptr;
  size_t messagesize = 0;
  stderr = open_memstream(&messages, &messagesize);
  WORDDIR = DIR.c_str();
  MIN_WORD_LEN = len;
  MAX_WORD_LEN = len;
  FLAG_INTERESTING = flags ? 1 : 0;
  STATUS = status;
  const size_t n = d.fits.size();
  const bool fitsblock = len > short_words || (n + 1) * (static_cast<size_t>(len) + 1) <= store_block_limit;
  try {
    readwords();
    check(d.header && (n == 0 || fitsblock));
    check(COUNTS[len] == static_cast<int32_t>(n));
    check(MAX_WORD_LEN == (n == 0 ? 0 : len) && MIN_WORD_LEN == len);
    for (size_t j = 0; j < n; j++) {
      const char *w = WORDS[len] + j * (static_cast<size_t>(len) + 1);
      check(w == d.fits[j].word);
      check(candidateinteresting(len, static_cast<int32_t>(j)) == (flags && d.fits[j].marked ? 1 : 0));
    }
    check(n == 0 || WORDS[len][n * (static_cast<size_t>(len) + 1)] == '\0');
    std::fflush(stderr);
    check((messages != nullptr && std::strstr(messages, "\nWarning: word file ") != nullptr) == d.damaged);
  } catch (const exitcalled &e) {
    check(e.code == exit_fault);
    std::fflush(stderr);
    const bool badheader = std::strstr(messages, "has bad header.\n") != nullptr;
    const std::string block = "\nreadwords(): calloc() failed for WORDS[" + std::to_string(len) + "].\n";
    check(badheader == !d.header);
    check(badheader || (!fitsblock && std::strstr(messages, block.c_str()) != nullptr));
    if (WORDFILE != nullptr) {
      std::fclose(WORDFILE);
      WORDFILE = nullptr;
    }
  }
  check(phraseunchanged());
  std::fclose(stderr);
  std::free(messages);
  stderr = realstderr;
  freestore();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzzsetup();
    ready = true;
  }
  FILE *f = std::fopen(DATA.c_str(), "wb");
  check(f != nullptr);
  check(size == 0 || std::fwrite(data, 1, size, f) == size);
  check(std::fclose(f) == 0);
  for (int16_t len = 1; len <= longest_word; len++) {
    const decoded d = decodeall(data, size, len);
    // The bitmap and the status display vary with the input, so that both
    // ways of each are loaded.
    loadall(len, (size + static_cast<size_t>(len)) % 2 == 1, static_cast<int16_t>((size / 2 + static_cast<size_t>(len)) % 4), d);
  }
  return 0;
}
