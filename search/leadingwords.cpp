// The leading words of a run, the estimated work under each, and the
// pieces that --shard cuts them into.
#include "search/deep.h"

#include <bit>

#include "dictionary/dictionary.h"
#include "planner/planner.h"
#include "settings/settings.h"

leadingword *LEADINGWORDS = nullptr;
int32_t LEADINGCOUNT = 0;

// True when every letter of w still has a count above 0.  Read-only, so a
// candidate that fails it costs nothing else.
static bool quicktest(const char *w) {
  for (; *w != '\0'; w++) {
    if (HISTOGRAM[static_cast<unsigned char>(*w)] == 0) {
      return false;
    }
  }
  return true;
}

void findleadingwords(int32_t index, int16_t endlen) {
  const int16_t startlen = static_cast<int16_t>(STARTLEN);
  const int16_t letters = LETTERSLEFT;
  // No word is shorter than one letter, whatever end length is asked for.
  const int16_t last = endlen < 1 ? 1 : endlen;
  size_t room = 0;
  for (int16_t i = startlen; i >= last; i--) {
    room += static_cast<size_t>(COUNTS[i]);
  }
  std::free(LEADINGWORDS);
  LEADINGWORDS = allocate<leadingword>(room);
  LEADINGCOUNT = 0;
  for (int16_t i = startlen; i >= last; i--) {
    // Lengths that cannot lead to a complete set are not tried at all.
    if (rangeat(letters, i).max == 0) {
      continue;
    }
    const size_t slot = static_cast<size_t>(i) + 1;
    for (int32_t j = i == startlen ? index : 0; j < COUNTS[i]; j++) {
      if (quicktest(WORDS[i] + static_cast<size_t>(j) * slot)) {
        LEADINGWORDS[LEADINGCOUNT++] = {i, j};
      }
    }
  }
}

// log2(x) for x >= 1, with 16 bits after the point: the bits of the
// fraction come from squaring the mantissa, one bit a square.  Integer
// arithmetic, so that every machine that runs a piece of a sharded run
// cuts the pieces alike.
static int64_t log2fixed(uint32_t x) {
  const int e = std::bit_width(x) - 1;
  uint64_t m = static_cast<uint64_t>(x) << (31 - e); // 1 <= m / 2^31 < 2
  int64_t r = static_cast<int64_t>(e) << 16;
  for (int bit = 15; bit >= 0; bit--) {
    m = (m * m) >> 31;
    if (m >= uint64_t{1} << 32) {
      m >>= 1;
      r |= int64_t{1} << bit;
    }
  }
  return r;
}

// Candidates from position `from` on that fit the letters left after the
// word at position `id`: the words the levels below it can choose from.
static uint32_t followers(int32_t id, int32_t from) {
  const searchtables &d = sharedtables();
  return withwidth(d, [&]<int W>() {
    const widthtables<W> &s = d.width<W>();
    const counts<W> left = minus(s.phrase, s.all[id].v);
    uint32_t count = 0;
    for (int32_t k = from; k < d.total; k++) {
      count += fits(left, s.all[k].v, s.guards) ? 1u : 0u;
    }
    return count;
  });
}

// The work under a leading word is taken to grow as c^d, with c the
// words that can follow it and d the words still to come, which is about
// the letters left over one more than the longest length (most words of a
// completion are shorter than the longest), and no more than -x allows.
// Worked out as log2 with 16 bits after the point; -1 for a word that
// leads no search below it.
static int64_t worklog(const leadingword &l) {
  const int32_t id = candidateposition(l.len, l.index);
  const int32_t rest = LETTERSLEFT - l.len;
  if (id < 0 || rest < MIN_WORD_LEN || rest == 0 || MAX_WORDS < 2) {
    return -1;
  }
  int64_t depth = (static_cast<int64_t>(rest) << 16) / (MAX_WORD_LEN + 1);
  const int64_t allowed = static_cast<int64_t>(MAX_WORDS - 1) << 16;
  depth = depth < allowed ? depth : allowed;
  return depth * log2fixed(followers(id, id + NO_DUPES) + 1) >> 16;
}

void estimatework(uint64_t *work) {
  int64_t *const logs = allocate<int64_t>(static_cast<size_t>(LEADINGCOUNT));
  int64_t top = 0;
  for (int32_t k = 0; k < LEADINGCOUNT; k++) {
    logs[k] = worklog(LEADINGWORDS[k]);
    top = logs[k] > top ? logs[k] : top;
  }
  // Scaled so that the largest is 2^30; 2^-f for the fraction f of a power
  // of two is taken as 1 - f / 2, close enough for an estimate.  Every word
  // counts 1 at least: it is tried, and gets its status line.
  for (int32_t k = 0; k < LEADINGCOUNT; k++) {
    uint64_t w = 0;
    if (logs[k] >= 0) {
      const int64_t below = top - logs[k];
      const int64_t whole = below >> 16;
      const uint64_t frac = static_cast<uint64_t>(below & 0xFFFF);
      if (whole < 31) {
        const uint64_t power = (uint64_t{1} << 30) >> whole;
        w = power - ((power * frac) >> 17);
      }
    }
    work[k] = w + 1;
  }
  std::free(logs);
}

void shardpiece(int16_t k, int16_t n, int32_t *first, int32_t *last) {
  uint64_t *const work = allocate<uint64_t>(static_cast<size_t>(LEADINGCOUNT));
  estimatework(work);
  uint64_t total = 0;
  for (int32_t j = 0; j < LEADINGCOUNT; j++) {
    total += work[j];
  }
  // A word belongs to the piece in which its work begins: piece p (from 0)
  // holds the words whose work before them is from p / n of the total up
  // to (p + 1) / n.
  *first = -1;
  *last = LEADINGCOUNT;
  uint64_t before = 0;
  for (int32_t j = 0; j < LEADINGCOUNT; j++) {
    const uint64_t piece = before * static_cast<uint64_t>(n) / total;
    if (*first < 0 && piece >= static_cast<uint64_t>(k - 1)) {
      *first = j;
    }
    if (piece >= static_cast<uint64_t>(k)) {
      *last = j;
      break;
    }
    before += work[j];
  }
  // No word begins in this piece or a later one: it is empty, at the end.
  if (*first < 0) {
    *first = LEADINGCOUNT;
  }
  std::free(work);
}
