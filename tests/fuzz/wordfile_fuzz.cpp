// Feeds arbitrary bytes to the word-file reader and the candidate loader,
// as a word file of every length 1 to 6, and checks what they promise
// whatever the bytes: no access outside the buffers (the sanitizers), every
// decoded word exactly N characters of codes 64 to 96, every stored
// candidate N letters of the phrase, and both loading passes agreeing.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "platform/platform.h"

namespace {

struct exitcalled {
  int code;
};

void throwingexit(int code) { throw exitcalled{code}; }

// Each letter six times: enough for any word of up to six letters to fit.
char PHRASE[26 * 6 + 1];
std::string DIR;

void fuzzsetup() {
  char templ[] = "/tmp/wordloom-fuzz-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    std::abort();
  }
  DIR = templ;
  for (int k = 0; k < 26 * 6; k++) {
    PHRASE[k] = static_cast<char>('A' + k % 26);
  }
  PHRASE[26 * 6] = '\0';
  ENDHOOK = throwingexit;
}

// The loader's messages go to a memory stream, so that they can be checked
// and fd 2 stays free for sanitizer reports.
char *MESSAGES = nullptr;
size_t MESSAGESIZE = 0;
FILE *const REALSTDERR = stderr;

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// Decodes the bytes directly and checks every record.
void decodeall(const uint8_t *data, size_t size, int16_t len) {
  WORDFILE = fmemopen(const_cast<uint8_t *>(data), size, "rb");
  if (WORDFILE == nullptr) {
    return; // fmemopen refuses a zero size
  }
  in_index = 0;
  char buffer[8];
  std::memset(buffer, '@', sizeof buffer);
  buffer[len] = '\0';
  readheader();
  int16_t marked = 0;
  while (readwordfrom(buffer, len, &marked) != 0) {
    check(std::strlen(buffer) == static_cast<size_t>(len));
    for (int p = 0; p < len; p++) {
      check(buffer[p] >= 64 && buffer[p] <= 96);
    }
    check(marked == 0 || marked == 1);
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
}

void loadall(const uint8_t *data, size_t size, int16_t len) {
  const std::string name = DIR + "/" + std::to_string(len) + ".cmp";
  FILE *f = std::fopen(name.c_str(), "wb");
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  resetsettings();
  resetdictionary();
  stderr = open_memstream(&MESSAGES, &MESSAGESIZE);
  WORDDIR = DIR.c_str();
  MIN_WORD_LEN = len;
  MAX_WORD_LEN = len;
  FLAG_INTERESTING = static_cast<int16_t>(size % 2);
  STATUS = static_cast<int16_t>(size % 4);
  setphrase(PHRASE);
  setupwordstack();
  try {
    readwords();
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const char *w = WORDS[len] + j * (len + 1);
      check(std::strlen(w) == static_cast<size_t>(len));
      for (int p = 0; p < len; p++) {
        check(w[p] >= 'A' && w[p] <= 'Z');
      }
    }
    check(COUNTS[len] == 0 || WORDS[len][COUNTS[len] * (len + 1)] == '\0');
  } catch (const exitcalled &e) {
    // A bad header or the block limit: a clean message and exit 255.
    // "Wrong number of words" would mean that the passes disagree.
    check(e.code == EXIT_FAULT);
    std::fflush(stderr);
    check(std::strstr(MESSAGES, "wrong number") == nullptr);
    if (WORDFILE != nullptr) {
      std::fclose(WORDFILE);
      WORDFILE = nullptr;
    }
  }
  std::fclose(stderr);
  std::free(MESSAGES);
  MESSAGES = nullptr;
  stderr = REALSTDERR;
  resetdictionary();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzzsetup();
    ready = true;
  }
  for (int16_t len = 1; len <= 6; len++) {
    decodeall(data, size, len);
    loadall(data, size, len);
  }
  return 0;
}
