/*
 * Defines settings that the steps of a run overwrite and read, and puts them back to their
 * starting values on request.
 */
#include "driver/driver.h"

// Program-start values; resetsettings() below must list the same ones.
int16_t ECHO_STDERR = 0;
int16_t SHOW_CANDIDATE_WORDS = 0;
int16_t INTERESTING = 0;
int16_t FLAG_INTERESTING = 0;
int16_t NO_DUPES = 0;
int16_t MIN_WORD_LEN = 1;
int16_t MAX_WORD_LEN = 6;
// -1 means no bound was given; the options accept only positive numbers.
int16_t MIN_WORDS = -1;
int16_t MAX_WORDS = -1;
int16_t FLAG_MIN_WORDS = 0;
int16_t FLAG_MAX_WORDS = 0;
int16_t STATUS = 0;
int16_t COL_WIDTH = 0;
int16_t NUM_COLS = 0;
int16_t PAGE_WIDTH = 0;
char *BEGIN = nullptr;
const char *WORDDIR = nullptr;
int16_t WORDDIR_INSTALLED = 0;

void resetsettings() {
  ECHO_STDERR = 0;
  SHOW_CANDIDATE_WORDS = 0;
  INTERESTING = 0;
  FLAG_INTERESTING = 0;
  NO_DUPES = 0;
  MIN_WORD_LEN = 1;
  MAX_WORD_LEN = 6;
  MIN_WORDS = -1;
  MAX_WORDS = -1;
  FLAG_MIN_WORDS = 0;
  FLAG_MAX_WORDS = 0;
  STATUS = 0;
  COL_WIDTH = 0;
  NUM_COLS = 0;
  PAGE_WIDTH = 0;
  BEGIN = nullptr;
  WORDDIR = nullptr;
  // Cleared together with WORDDIR, because the summary prints that pointer whenever this is
  // nonzero.
  WORDDIR_INSTALLED = 0;
}
