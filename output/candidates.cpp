#include "output/output.h"

#include <cstdio>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "platform/platform.h"

// Line state of the listing, apart from that of the anagram output.
static int16_t out_index = 0;      // characters of the current entry, fill not counted
static int16_t out_column = 0;     // columns taken on the current line
static int16_t old_out_index = 0;  // out_index before the current entry
static int16_t old_out_column = 0; // out_column before the current entry

static void writeword(FILE *f, const char *w, int16_t len) {
  std::fputs(w, f);
  out_index = static_cast<int16_t>(out_index + len);
  columnlayout(f, &out_index, &out_column);
}

void showcandidatewords() {
  for (int16_t len = 6; len >= 1; len--) {
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const char *const w = WORDS[len] + static_cast<size_t>(j) * slot;
      writeword(stdout, w, len);
      if (ECHO_STDERR != 0) {
        out_index = old_out_index;
        out_column = old_out_column;
        writeword(stderr, w, len);
      }
      old_out_index = out_index;
      old_out_column = out_column;
      checkoutput();
    }
  }
}

void resetcandidatelisting() {
  out_index = 0;
  out_column = 0;
  old_out_index = 0;
  old_out_column = 0;
}
