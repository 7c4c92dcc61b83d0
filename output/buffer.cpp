#include "output/output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/settings.h"

// Outside a batch every entry is written out when it is complete, so a
// small block serves; one larger entry simply goes out in pieces.
static constexpr size_t small_room = 4096;

// In a batch OUTBUF is written in blocks of about this size: large enough
// that the cost of a write disappears, small enough to stay in cache.
static constexpr size_t batch_limit = size_t{1} << 20;

// A block of at least this size is written without a copy into OUTBUF.
static constexpr size_t direct_block = size_t{64} << 10;

static char smallbuffer[small_room];
static char *batchbuffer = nullptr; // allocated for the first batch, kept for later ones
static size_t batchroom = 0;
static size_t batchlongest = 0; // the longest entry the batch was started for

char *OUTBUF = smallbuffer;
size_t OUTUSED = 0;
size_t OUTLIMIT = 0;
size_t OUTROOM = small_room;

void flushoutput() {
  if (OUTUSED != 0) {
    // A failed write leaves stdout's error flag and errno set for
    // checkoutput(), exactly as a failed fputs() would.
    std::fwrite(OUTBUF, 1, OUTUSED, stdout);
    OUTUSED = 0;
  }
  checkoutput();
}

void outputbytes(const char *s, size_t n) {
  while (n > 0) {
    if (OUTUSED == OUTROOM) {
      flushoutput();
    }
    const size_t room = OUTROOM - OUTUSED;
    const size_t k = n < room ? n : room;
    std::memcpy(OUTBUF + OUTUSED, s, k);
    OUTUSED += k;
    s += k;
    n -= k;
  }
}

void outputblock(const char *s, size_t n) {
  // A large block goes out as it is: copying it first would only cost time.
  if (n < direct_block) {
    outputbytes(s, n);
    entrydone();
    return;
  }
  flushoutput();
  std::fwrite(s, 1, n, stdout);
  checkoutput();
}

void startbatch(size_t longest) {
  flushoutput();
  batchlongest = longest;
  const size_t room = batch_limit + longest;
  if (room > batchroom) {
    char *const grown = static_cast<char *>(std::realloc(batchbuffer, room));
    if (grown == nullptr) {
      // Without the big block the entries still go through the small one.
      return;
    }
    batchbuffer = grown;
    batchroom = room;
  }
  OUTBUF = batchbuffer;
  OUTROOM = batchroom;
  // Someone watching the anagrams come out on a terminal sees each one as
  // it is found, as stdio's line buffering would show it.
  OUTLIMIT = outputisterminal() ? 0 : batch_limit;
}

void endbatch() {
  flushoutput();
  OUTBUF = smallbuffer;
  OUTROOM = small_room;
  OUTLIMIT = 0;
}

bool roomforlines() { return OUTROOM >= OUTLIMIT + batchlongest; }

bool plainentries() { return !entrymarked() && COL_WIDTH == 0 && ECHO_STDERR == 0 && roomforlines(); }
