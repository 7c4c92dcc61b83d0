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

entrymarks markentry(int16_t n, const int16_t *flags) {
  entrymarks m{false, 0, false};
  if (n < MIN_WORDS || n > MAX_WORDS) {
    return m;
  }
  int16_t k = 0;
  if (INTERESTING != 0 || FLAG_INTERESTING != 0) {
    for (int16_t p = 0; p < n; p++) {
      if (flags[p] != 0) {
        k++;
      }
    }
    if (k < INTERESTING) {
      return m;
    }
  }
  m.passes = true;
  m.pluses = (FLAG_MIN_WORDS != 0 || FLAG_MAX_WORDS != 0) && (FLAG_MIN_WORDS == 0 || n >= FLAG_MIN_WORDS) &&
             (FLAG_MAX_WORDS == 0 || n <= FLAG_MAX_WORDS);
  m.stars = FLAG_INTERESTING != 0 ? k : 0;
  return m;
}

void writeentry(const char *text, size_t n) {
  OUT_SO_FAR++;
  // Kept across calls, so that writing an entry allocates nothing once
  // the longest entry has been seen.
  static std::string line;
  line.clear();
  addtoentry(line, &anagramline, text, n);
  endentry(line, &anagramline);
  outputbytes(line.data(), line.size());
  if (ECHO_STDERR != 0) {
    // One write for the whole entry: stderr is unbuffered.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  entrydone();
}

void printlist() { printlist(WORDARRAY, INTERESTINGARRAY, WORDARRAYINDEX); }

void printlist(const char *const *words, const int16_t *flags, int16_t n) {
  const entrymarks m = markentry(n, flags);
  if (!m.passes) {
    return;
  }
  // Kept across calls, so that building an entry allocates nothing once
  // the longest entry has been seen.
  static std::string text;
  text.clear();
  for (int16_t k = 0; k < n; k++) {
    text.append(words[k]);
    text.push_back(' ');
  }
  text.append(static_cast<size_t>(m.stars < 0 ? 0 : m.stars), '*');
  if (m.pluses) {
    text.append(static_cast<size_t>(n), '+');
  }
  writeentry(text.data(), text.size());
}

void resetoutput() {
  OUT_SO_FAR = 0;
  anagramline = linestate{0, 0};
  OUTUSED = 0;
  resetcandidatelisting();
}
