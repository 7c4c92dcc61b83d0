#include "output/output.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "output/layout.h"
#include "settings/settings.h"

uint32_t OUT_SO_FAR = 0;

// Line state of the anagram output.
static linestate anagramline = {0, 0};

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

// The entry of `e` through the layout, if the rule passes it.
static void writemarked(const entrywords &e) {
  const entrymarks m = markentry(e);
  if (!m.passes) {
    return;
  }
  // Kept across calls, so that building an entry allocates nothing once
  // the longest entry has been seen.
  static std::string text;
  text.resize(entrybytes(e, m));
  char *const end = putentry<true>(text.data(), e, m);
  writeentry(text.data(), static_cast<size_t>(end - text.data()));
}

void writeanagram(const entrywords &e) {
  if (plainentries()) {
    const entrymarks m = markentry<false>(e);
    if (m.passes) {
      appendentry<false>(e, m);
    }
    return;
  }
  writemarked(e);
}

void printlist(const char *const *words, const int16_t *flags, int16_t n) {
  // Kept across calls, as in writemarked().
  static std::string text;
  static std::vector<uint32_t> ends;
  ends.assign(1, 0);
  for (int16_t k = 0; k < n; k++) {
    ends.push_back(static_cast<uint32_t>(ends.back() + wordbytes(std::strlen(words[k]))));
  }
  text.resize(ends.back());
  char *o = text.data();
  for (int16_t k = 0; k < n; k++) {
    o = putword(o, words[k], std::strlen(words[k]));
  }
  writemarked({n, flags, text.data(), ends.data()});
}

void printlist() { printlist(WORDARRAY, INTERESTINGARRAY, WORDARRAYINDEX); }

void resetoutput() {
  OUT_SO_FAR = 0;
  anagramline = linestate{0, 0};
  OUTUSED = 0;
  resetcandidatelisting();
}
