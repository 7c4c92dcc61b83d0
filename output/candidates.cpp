#include "output/output.h"

#include <cstdio>
#include <string>

#include "dictionary/dictionary.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Line state of the listing, apart from that of the anagram output.  The
// echo to stderr is the text written to stdout, so it needs no state of its own.
static int16_t out_index = 0;  // characters of the current entry, fill not counted
static int16_t out_column = 0; // columns taken on the current line

// One listed word with its fill and newline, appended to `text`.
static void buildword(std::string &text, const char *w, int16_t len) {
  text.append(w);
  out_index = static_cast<int16_t>(out_index + len);
  const layoutstep step = columnlayout(&out_index, &out_column);
  text.append(static_cast<size_t>(step.blanks), ' ');
  if (step.newline) {
    text.push_back('\n');
  }
}

void showcandidatewords() {
  std::string text;
  for (int16_t len = 6; len >= 1; len--) {
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const char *const w = WORDS[len] + static_cast<size_t>(j) * slot;
      text.clear();
      buildword(text, w, len);
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (ECHO_STDERR != 0) {
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
      checkoutput();
    }
  }
}

void resetcandidatelisting() {
  out_index = 0;
  out_column = 0;
}
