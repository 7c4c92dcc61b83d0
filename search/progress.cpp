// The progress line of --progress: the estimated share of the search done,
// the anagrams written with their rate, the time so far and the time left.
// The share is weighted by the work estimate that cuts --shard into pieces,
// and moves inside a leading word as its second words are done.  On a
// terminal it is one line rewritten in place a few times a second; off a
// terminal it is a plain line every ten seconds.
#include "search/search.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "output/output.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// How often the line is drawn: on a terminal a few times a second, into a
// log every ten seconds.
constexpr int64_t screen_every_ms = 250;
constexpr int64_t log_every_ms = 10000;

// Looks at the keys between two readings of the clock.
constexpr int32_t calls_per_clock = 16;

bool active = false;      // --progress, during the search
bool onscreen = false;    // standard error is a terminal: the line is redrawn in place
int32_t firstlead = 0;    // the leading words of the run (or of its piece)
int32_t lastlead = 0;
uint64_t *before = nullptr; // before[k - firstlead]: the work of the leading words before k; [count] the total
int64_t started = 0;      // the clock when the search started
int64_t nextdraw = 0;     // when the line is due again
int32_t atlead = 0;       // the leading word being written
int32_t seconddone = 0;   // of its second words, how many are behind
int32_t secondcount = 0;  // and how many there are; 0 when not known

// "1:05" or "2:03:45".
std::string clocktime(int64_t seconds) {
  char buf[32];
  if (seconds >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", static_cast<long>(seconds / 3600),
                  static_cast<long>(seconds / 60 % 60), static_cast<long>(seconds % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", static_cast<long>(seconds / 60), static_cast<long>(seconds % 60));
  }
  return buf;
}

// The share of the estimated work done, 0 to 1.
double sharedone() {
  const int32_t count = lastlead - firstlead;
  const uint64_t total = before[count];
  if (total == 0 || atlead >= lastlead) {
    return 1.0;
  }
  const int32_t k = atlead < firstlead ? 0 : atlead - firstlead;
  const double own = static_cast<double>(before[k + 1] - before[k]);
  const double inside = secondcount > 0 ? static_cast<double>(seconddone) / secondcount : 0.0;
  return (static_cast<double>(before[k]) + own * inside) / static_cast<double>(total);
}

std::string progressline(int64_t now) {
  const double share = sharedone();
  const int64_t elapsedms = now - started;
  const double seconds = static_cast<double>(elapsedms) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(OUT_SO_FAR) / seconds : 0.0;
  std::string left = "?";
  if (share >= 1.0) {
    left = clocktime(0);
  } else if (share > 0 && elapsedms >= 1000) {
    left = clocktime(static_cast<int64_t>(seconds * (1.0 - share) / share + 0.5));
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "%5.1f%% done, %lu anagrams (%.0f/s), %s so far, about %s left", share * 100.0,
                static_cast<unsigned long>(OUT_SO_FAR), rate, clocktime(elapsedms / 1000).c_str(), left.c_str());
  return buf;
}

// The second words of a leading word on the search's own thread, all of
// them, walked one at a time so that the line moves inside the word.
class progresspart final : public secondwords {
public:
  int32_t lead = 0;
  int32_t first() override { return 0; }
  int32_t last() override { return INT32_MAX; }
  bool whole() override { return true; }
  void between(int32_t next, int32_t count) override { progressat(lead, next, count); }
};

progresspart ownpart;

} // namespace

secondwords *progresspart(int32_t k) {
  if (!active) {
    return nullptr;
  }
  ownpart.lead = k;
  return &ownpart;
}

void startprogress(int32_t first, int32_t last) {
  if (PROGRESS == 0 || QUIET != 0) {
    return;
  }
  const int32_t count = last > first ? last - first : 0;
  before = static_cast<uint64_t *>(std::calloc(static_cast<size_t>(count) + 1, sizeof(uint64_t)));
  uint64_t *const work = static_cast<uint64_t *>(std::calloc(static_cast<size_t>(LEADINGCOUNT) + 1, sizeof(uint64_t)));
  if (before == nullptr || work == nullptr) {
    // A display is not worth ending the run for.
    std::free(before);
    std::free(work);
    before = nullptr;
    return;
  }
  if (LEADINGCOUNT > 0) {
    estimatework(work);
  }
  for (int32_t k = 0; k < count; k++) {
    before[k + 1] = before[k] + work[first + k];
  }
  std::free(work);
  firstlead = first;
  lastlead = last;
  atlead = first;
  seconddone = 0;
  secondcount = 0;
  onscreen = startscreenline();
  started = coarsemilliseconds();
  nextdraw = started + (onscreen ? screen_every_ms : log_every_ms);
  active = true;
}

void progressat(int32_t k, int32_t done, int32_t count) {
  atlead = k;
  seconddone = done;
  secondcount = count;
}

void progresstick() {
  static int32_t calls = 0;
  if (!active || ++calls < calls_per_clock) {
    return;
  }
  calls = 0;
  const int64_t now = coarsemilliseconds();
  if (now < nextdraw) {
    return;
  }
  nextdraw = now + (onscreen ? screen_every_ms : log_every_ms);
  if (onscreen) {
    drawscreenline("Progress: " + progressline(now));
  } else {
    std::fprintf(stderr, "Progress: %s\n", progressline(now).c_str());
  }
}

void endprogress() {
  if (!active) {
    return;
  }
  active = false;
  stopscreenline();
  std::free(before);
  before = nullptr;
}
