#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "search/search.h"
#include "settings/settings.h"
#include "threads/threads.h"
#include "version.h"

// The phrase is held in 16-bit counts, so no longer phrase can be taken.
static constexpr size_t longest_phrase = 32767;

void answerhelporversion(int argc, char **argv) {
  // Only as the first argument, and before the banner: what was asked for
  // is then the whole output, and `wordloom --version` is one line.
  if (argc < 2) {
    return;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    help();
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    version();
  }
}

void writebanner() {
  std::fprintf(display(), "WORDLOOM %s - every anagram of a phrase, longest words first\n",
               wordloom_version);
}

int parseoptions(int argc, char **argv) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    // The long options whose value is the next argument.
    if (optionwidth(argv[i]) == 2) {
      parsewithvalue(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
      i += 2;
      continue;
    }
    parse(argv[i]);
    i++;
  }
  return i;
}

bool quietasked(int argc, char **argv) {
  for (int i = 1; i < argc && argv[i][0] == '-'; i += optionwidth(argv[i])) {
    if (isquietoption(argv[i])) {
      return true;
    }
  }
  return false;
}

void checkarguments(int argc, int first) {
  // With --phrase the phrase is given, and no further argument may be.
  const int phrases = PHRASE_TEXT != nullptr ? 0 : 1;
  if (argc - first != phrases || MIN_WORD_LEN > MAX_WORD_LEN) {
    usage();
  }
}

void setphrase(char *phrase) {
  size_t n = 0;
  for (; phrase[n] != '\0'; n++) {
    const char c = phrase[n];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
      usage();
    }
  }
  if (n > longest_phrase) {
    usage();
  }
  for (size_t k = 0; k < n; k++) {
    if (phrase[k] >= 'a') {
      phrase[k] = static_cast<char>(phrase[k] - 'a' + 'A');
    }
  }
  STRING = phrase;
  STRINGLEN = static_cast<int16_t>(n);
}

void lengthtest() {
  // An anagram is one word of the whole phrase, which needs a length
  // between the limits, or two words or more, which need at least twice
  // the minimum; only when neither can be is the search pointless.
  const bool oneword = STRINGLEN >= MIN_WORD_LEN && STRINGLEN <= MAX_WORD_LEN;
  const bool twowords = STRINGLEN >= 2 * MIN_WORD_LEN;
  if (!oneword && !twowords) {
    std::fputs("Sorry, the minimum word length is too restrictive to find any anagrams.\n", stderr);
    endprocess(exit_fault);
  }
}

void checkcombinations() {
  if (MAX_WORDS != -1 && MIN_WORDS > MAX_WORDS) {
    usage();
  }
  if (FLAG_MIN_WORDS != 0 && FLAG_MAX_WORDS != 0 && FLAG_MIN_WORDS > FLAG_MAX_WORDS) {
    usage();
  }
  if (PAGE_WIDTH != 0 && PAGE_WIDTH < COL_WIDTH) {
    usage();
  }
  // The listing is no search, so it has no pieces.
  if (SHARD_COUNT != 0 && SHOW_CANDIDATE_WORDS != 0) {
    usage();
  }
  // A word list is the dictionary, so no folder or installed one can be too.
  if (WORD_LIST != nullptr && (WORDDIR != nullptr || DICT_NAME != nullptr)) {
    usage();
  }
}

void setupwordstack() {
  const size_t slots = static_cast<size_t>(STRINGLEN);
  WORDARRAY = static_cast<const char **>(std::malloc(slots * sizeof(const char *)));
  if (WORDARRAY == nullptr) {
    std::fputs("\nmalloc() failed for WORDARRAY.\n", stderr);
    endprocess(exit_fault);
  }
  INTERESTINGARRAY = static_cast<int16_t *>(std::malloc(slots * sizeof(int16_t)));
  if (INTERESTINGARRAY == nullptr) {
    std::fputs("\nmalloc() failed for INTERESTINGARRAY.\n", stderr);
    endprocess(exit_fault);
  }
  for (int c = 'A'; c <= 'Z'; c++) {
    HISTOGRAM[c] = 0;
  }
  // Giving the whole phrase back as if it were a placed word counts its
  // letters and sets LETTERSLEFT; the stack index it lowers is reset.
  putbackword(STRING);
  WORDARRAYINDEX = 0;
}

void applyduperule() {
  for (int c = 'A'; c <= 'Z'; c++) {
    if (HISTOGRAM[c] > 1) {
      return;
    }
  }
  NO_DUPES = 1;
}

void announceloading() {
  std::fprintf(display(), "Reading candidate words%s", STATUS != 0 ? "...\n" : ": ");
}

void preparerun(int argc, char **argv) {
  answerhelporversion(argc, argv);
  // From the banner to the start of the search nothing is read from the
  // keys or written to standard output: standard error may go out in few
  // pieces.
  holddisplay();
  // Known before the banner, which a quiet run does not write.
  if (quietasked(argc, argv)) {
    silencedisplay();
  }
  writebanner();
  const int first = parseoptions(argc, argv);
  checkarguments(argc, first);
  setphrase(PHRASE_TEXT != nullptr ? foldedphrase() : argv[first]);
  // Status lines are display too; the S key still brings them back.
  if (QUIET != 0) {
    STATUS = 0;
  }
  lengthtest();
  checkcombinations();
  setupwordstack();
  choosewordfolder();
  const givensettings given = asgiven();
  derivewordbounds();
  layoutbeforeloading();
  writesummary(given);
  applyduperule();
  takegivenwords();
  announceloading();
  readwordlist();
  readwords();
  checkgivenwords();
  layoutafterloading();
}

// The start point that computebegin() chose, for the search's own stack.
struct searchstart {
  int32_t index;
  int16_t endlen;
};

static void searchfrom(void *start) {
  const searchstart &s = *static_cast<const searchstart *>(start);
  anagrams(s.index, s.endlen);
}

void runsearch(keyboarduse use) {
  if (SHOW_CANDIDATE_WORDS != 0) {
    releasedisplay();
    showcandidatewords();
    return;
  }
  int32_t beginindex = 0;
  int16_t endlen = 0;
  std::fputs("Computing range table", display());
  computerangetable();
  computebegin(BEGIN, &STARTLEN, &beginindex, &endlen);
  std::fputs("Starting (press '?' for status, 'h' for help)...\n", display());
  releasedisplay();
  if (use == with_keyboard) {
    keyboardstart();
  }
  searchstart start{beginindex, endlen};
  if (!runonstack(searchstackbytes(), searchfrom, &start)) {
    std::fputs("\nrunsearch(): no memory for the search's stack.\n", stderr);
    endprocess(exit_fault);
  }
}

void finishrun() {
  // The last anagrams may still be in the buffer: a failure to write them
  // must not end in "Done." and exit code 0.  The signal handlers stay
  // until that flush is done, so that an interrupt while it waits on a slow
  // reader is reported like one during the search, with nothing lost.
  std::fflush(stdout);
  keyboardstop();
  checkoutput();
  if (INTERRUPTED != 0) {
    std::fputs("\nInterrupted.\n", stderr);
    std::fflush(stdout);
    endifinterrupted();
  }
  std::fputs("\nDone.\n", display());
  endprocess(exit_ok);
}
