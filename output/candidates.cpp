/*
 * Writes the candidate words to stdout, longest first, each laid out by addtoentry() and
 * endentry(), which carry the column position between words.
 */
#include "output/output.h"

#include <cstdio>
#include <string>

#include "dictionary/dictionary.h"
#include "output/layout.h"
#include "platform/platform.h"
#include "settings/settings.h"

// Line state of the listing, apart from that of the anagram output.
static linestate listingline = {0, 0};

// Words of one length lie in slots of len + 1 bytes: at length 4, j = 2 starts at byte 10.
void showcandidatewords() {
  std::string text;
  for (int16_t len = longest_word; len >= 1; len--) {
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const char *const w = WORDS[len] + static_cast<size_t>(j) * slot;
      text.clear();
      addtoentry(text, &listingline, w, static_cast<size_t>(len));
      endentry(text, &listingline);
      std::fwrite(text.data(), 1, text.size(), stdout);
      if (ECHO_STDERR != 0) {
        std::fwrite(text.data(), 1, text.size(), stderr);
      }
      checkoutput();
    }
  }
}

// Without this, a listing after a partly filled line would start at the old column.
void resetcandidatelisting() { listingline = linestate{0, 0}; }
