#include "output/output.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dictionary/dictionary.h"
#include "output/layout.h"
#include "settings/settings.h"

uint32_t OUT_SO_FAR = 0;

// Line state of the anagram output.
static linestate anagramline = {0, 0};

// The words on WORDARRAY and their marks as one entry, appended to `text`,
// with the fill blanks and newline of the layout rule.
static void buildentry(std::string &text, int16_t n, int16_t stars, bool pluses) {
  for (int16_t k = 0; k < n; k++) {
    const char *const w = WORDARRAY[k];
    addtoentry(text, &anagramline, w, std::strlen(w));
    addcharstoentry(text, &anagramline, 1, ' ');
  }
  addcharstoentry(text, &anagramline, static_cast<size_t>(stars < 0 ? 0 : stars), '*');
  if (pluses) {
    addcharstoentry(text, &anagramline, static_cast<size_t>(n), '+');
  }
  endentry(text, &anagramline);
}

void printlist() {
  const int16_t n = WORDARRAYINDEX;
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return;
  }
  int16_t k = 0;
  if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
    for (int16_t p = 0; p < n; p++) {
      if (INTERESTINGARRAY[p] != 0) {
        k++;
      }
    }
    if (k < INTERESTING) {
      return;
    }
  }
  OUT_SO_FAR++;
  const bool pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) &&
                      (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
                      (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
  const int16_t stars = FLAG_INTERESTING != 0 ? k : 0;
  // Kept across calls, so that building an entry allocates nothing once
  // the longest entry has been seen.
  static std::string text;
  text.clear();
  buildentry(text, n, stars, pluses);
  outputbytes(text.data(), text.size());
  if (ECHO_STDERR != 0) {
    // One write for the whole entry: stderr is unbuffered.
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  entrydone();
}

void resetoutput() {
  OUT_SO_FAR = 0;
  anagramline = linestate{0, 0};
  OUTUSED = 0;
  resetcandidatelisting();
}
