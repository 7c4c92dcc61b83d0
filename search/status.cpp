#include "search/search.h"

#include <cstdio>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "platform/platform.h"
#include "settings/settings.h"

int16_t OUTERMOST_LEN = 0;
int32_t OUTERMOST_INDEX = 0;

static const char active_keys[] = "\nActive keys:\n"
                                 "   Q  Quits\n"
                                 "   N  Skip to next leading word\n"
                                 "   E  Toggle 'E' option (echoing to screen)\n"
                                 "   P  Pause\n"
                                 "   S  Change 'S' (status) option\n"
                                 "   ?  Show current word being worked on\n"
                                 "\n";

// Candidates of the lengths from..to, clipped to the store's lengths 1 to
// longest_word so that limits wider than the store never index past COUNTS.
static int32_t countbetween(int from, int to) {
  int32_t sum = 0;
  for (int len = from < 1 ? 1 : from; len <= to && len <= longest_word; len++) {
    sum += COUNTS[len];
  }
  return sum;
}

int16_t getkey() {
  const int16_t c = getch();
  if (c != 0) {
    return c;
  }
  // An extended key: the scan code follows at once.  A wait broken off by
  // a signal yields no key rather than a made-up one.
  const int16_t scan = getch();
  if (scan < 0) {
    return scan;
  }
  return static_cast<int16_t>(256 + scan);
}

void status(const char *s) {
  if (STATUS > 0) {
    std::fprintf(stderr, "Current word '%s'", s);
  }
  if (STATUS > 1) {
    percentdone();
  }
  if (STATUS > 2) {
    howmanyout();
  }
  if (STATUS != 0) {
    std::fputc('\n', stderr);
  }
}

void currentword(const char *const *words, int16_t count, const char *s) {
  std::fputs("Testing '", stderr);
  for (int16_t k = 0; k < count; k++) {
    std::fputs(words[k], stderr);
    std::fputc(' ', stderr);
  }
  std::fputs(s, stderr);
  std::fputc('\'', stderr);
}

void percentdone() {
  const int32_t total = countbetween(MIN_WORD_LEN, MAX_WORD_LEN);
  const int32_t position = OUTERMOST_INDEX + countbetween(OUTERMOST_LEN + 1, MAX_WORD_LEN);
  // The search never runs without a candidate, but a status asked for
  // outside it must not divide by zero.  The product is taken in 64 bits:
  // the long lengths have no block limit, and so no bound on the number
  // of candidates that would keep it within 32.
  const int32_t percentage = total > 0 ? static_cast<int32_t>(int64_t{position} * 100 / total) : 0;
  std::fprintf(stderr, "  %ld of %ld (%ld%% done)", static_cast<long>(position + 1),
               static_cast<long>(total), static_cast<long>(percentage));
}

void howmanyout() { std::fprintf(stderr, "  %lu output", static_cast<unsigned long>(OUT_SO_FAR)); }

void allstatus(const char *const *words, int16_t count, const char *s) {
  currentword(words, count, s);
  percentdone();
  howmanyout();
  std::fputc('\n', stderr);
}

void showactivekeys() { std::fputs(active_keys, stderr); }
