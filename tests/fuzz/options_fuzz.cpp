// Feeds arbitrary command lines (arguments separated by NUL bytes) through
// the program's steps up to the search: the driver's checks, the settings
// summary, the loading from a small dictionary and the layout, with the
// exits observed through the test hook.
// Every run must either go through with sane settings and phrase state, or
// end with exit code 255 after the whole usage text, the length-test
// message, a message that refuses a word of -u or one that refuses the
// text of --phrase: the small dictionary gives the loader nothing to
// complain about.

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

std::string DIR;

void removefiles() {
  for (int len = 1; len <= 6; len++) {
    unlink((DIR + "/" + std::to_string(len) + ".cmp").c_str());
  }
  rmdir(DIR.c_str());
}

// A small real dictionary, written once; "*" marks an interesting word.
void fuzzsetup() {
  std::string templ = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  templ += "/wordloom-fuzz-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    std::abort();
  }
  DIR = templ;
  std::atexit(removefiles);
  writedictionary(DIR, {"*A", "I", "O", "AT", "*IN", "IT", "ON", "TA", "*EAT", "SIT", "TEA", "TEN", "LINE",
                        "*NEST", "SENT", "INLET", "LISTS", "*LISTEN", "SILENT"});
  ENDHOOK = throwingexit;
}

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// The phrase upper-cased in place, its letters counted once each, less
// those of the words given with -u, which are on the word stack.
void checkphrase() {
  check(STRING != nullptr && std::strlen(STRING) == static_cast<size_t>(STRINGLEN));
  int32_t letters = 0;
  for (int c = 0; c < 256; c++) {
    check(HISTOGRAM[c] >= 0 && (HISTOGRAM[c] == 0 || (c >= 'A' && c <= 'Z')));
    letters += HISTOGRAM[c];
  }
  for (int16_t k = 0; k < STRINGLEN; k++) {
    check(STRING[k] >= 'A' && STRING[k] <= 'Z');
  }
  check(TAKENOUTCOUNT == USE_WORD_COUNT && WORDARRAYINDEX == TAKENOUTCOUNT);
  int32_t given = 0;
  for (int16_t k = 0; k < TAKENOUTCOUNT; k++) {
    check(WORDARRAY[k] == TAKENOUT[k].word && TAKENOUT[k].place >= 0);
    given += TAKENOUT[k].len;
  }
  check(letters == LETTERSLEFT && LETTERSLEFT + given == STRINGLEN);
}

// One of the messages that refuse a word of -u, as the last line.
bool refusesgivenword(const std::string &written) {
  const size_t start = written.rfind('\n', written.size() >= 2 ? written.size() - 2 : 0);
  const std::string line = written.substr(start == std::string::npos ? 0 : start + 1);
  return (line.rfind("The word '", 0) == 0 && line.find("' given with -u ") != std::string::npos) ||
         (line.rfind("Sorry, -d allows no word twice, and '", 0) == 0 && endswith(line, "' is given twice with -u.\n"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    fuzzsetup();
    ready = true;
  }
  // Split into mutable NUL-terminated arguments behind a program name and
  // the small dictionary's folder.  The dictionary is always the small
  // one: a -r of the input names it too, so that the fuzzer never opens
  // files of its choosing.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  std::vector<char *> argv;
  static char program[] = "wordloom";
  static std::string folder = "-r" + DIR;
  argv.push_back(program);
  argv.push_back(folder.data());
  argv.push_back(text.data());
  for (size_t k = 0; k + 1 < text.size(); k++) {
    if (text[k] == '\0') {
      argv.push_back(&text[k + 1]);
    }
  }
  for (char *&a : argv) {
    if (a[0] == '-' && (a[1] == 'r' || a[1] == 'R') && a[2] != '\0') {
      a = folder.data();
    }
  }
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  FILE *const realstderr = stderr;
  char *messages = nullptr;
  size_t messagesize = 0;
  stderr = open_memstream(&messages, &messagesize);
  resetsettings();
  resetdictionary();
  restoredisplay();
  try {
    preparerun(argc, argv.data());
    checkphrase();
    check(MIN_WORDS >= 1 && MAX_WORDS >= MIN_WORDS);
    check(MAX_WORD_LEN <= 6 && MAX_WORD_LEN <= STRINGLEN);
    check(MAX_WORD_LEN == 0 || MIN_WORD_LEN <= MAX_WORD_LEN);
    check(COL_WIDTH >= 0 && NUM_COLS >= 0);
    for (int16_t len = 1; len <= 6; len++) {
      check(COUNTS[len] >= 0 && (COUNTS[len] == 0) == (WORDS[len] == nullptr));
    }
  } catch (const exitcalled &e) {
    check(e.code == exit_fault);
    std::fflush(stderr);
    static const std::string usage = usagetext();
    static const std::string sorry = "Sorry, the minimum word length is too restrictive to find any anagrams.\n";
    static const std::string noletters = "The phrase given with --phrase has no letters.\n";
    static const std::string notutf8 = "The phrase given with --phrase is not UTF-8 text.\n";
    const std::string written(messages, messagesize);
    check(endswith(written, usage) || endswith(written, sorry) || refusesgivenword(written) ||
          endswith(written, noletters) || endswith(written, notutf8));
  }
  std::fclose(stderr);
  std::free(messages);
  stderr = realstderr;
  resetdictionary();
  return 0;
}
