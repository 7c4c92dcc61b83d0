// The first moments of a -j run: the writer searches the first leading
// words itself, on the search's own thread and straight to the output, as
// one thread does, so that a run over within a few milliseconds starts no
// thread at all.  Once the run has gone on longer, the rest of the leading
// word it is in goes into the chain as tasks, cut as a worker cuts its
// own, for the workers it then starts.
#include "threads/pool.h"

#include <chrono>
#include <mutex>
#include <string>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

// Looks at the keys between two readings of the clock.
constexpr int32_t calls_per_clock = 16;

// The writer's part of leading word `lead`: all of it, or a piece given
// away earlier, and, while `until` has not passed, the rest of it given
// away once it has.  A task of its own is made for the whole word only
// then, so that the words searched whole cost nothing.
class alonejob final : public taskpart {
public:
  alonejob(int32_t k, task *t, std::chrono::steady_clock::time_point end, bool yields)
      : lead(k), job(t), until(end), yielding(yields) {}
  task *made() const { return job; }
  const searchpath &from() override { return job != nullptr ? job->from : whole; }
  const searchpath &to() override { return job != nullptr ? job->to : whole; }
  bool splitwanted() override { return false; }
  bool yieldwanted() override {
    if (!yielding || ++calls < calls_per_clock) {
      return false;
    }
    calls = 0;
    return std::chrono::steady_clock::now() >= until;
  }
  bool giveaway(const searchpath &cut, const searchpath &after, bool rest) override {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    if (job == nullptr) {
      POOL.nextlead = lead;
      job = newlead();
      if (job == nullptr) {
        return false;
      }
      job->started = true;
    }
    return splittask(job, cut, after, rest);
  }

private:
  int32_t lead;
  task *job;
  std::chrono::steady_clock::time_point until;
  bool yielding;
  int32_t calls = 0;
  const searchpath whole{};
};

// What the writer's own thread is handed meanwhile: its entries go to the
// output as one thread writes them, and the keys are answered as the
// writer answers them, ? with the words of the last entry written.
class alonehooks final : public searchhooks {
public:
  alonehooks(const char *leading, std::string *last, uint64_t handed = 0)
      : lead(leading), lastwords(last), skip(handed) {}
  bool entry(const anagram &a) override {
    const entrywords e = entryof(a);
    // A worker that ran this piece before handed these over already, and
    // they were written from its chunks.
    if (skip != 0 && markentry(e).passes) {
      skip--;
      return true;
    }
    const uint64_t before = OUT_SO_FAR;
    writeanagram(e);
    // Its words without the blank after the last, if it was written.
    if (OUT_SO_FAR != before) {
      lastwords->assign(a.text, a.ends[a.n] - 1);
    }
    return true;
  }
  pollanswer poll(searchthread &, const char *) override {
    if (INTERRUPTED != 0) {
      return poll_stop;
    }
    const keyaction act =
        pollkey({WORDARRAY, WORDARRAYINDEX}, lastwords->empty() ? lead : lastwords->c_str(), false);
    return act == key_none ? poll_nothing : act == key_return ? poll_stop : poll_answered;
  }

private:
  const char *lead;
  std::string *lastwords;
  uint64_t skip; // entries still to be left out
};

} // namespace

aloneend searchalone(int32_t k, const char *w, std::chrono::steady_clock::time_point until, std::string *lastwords) {
  alonejob mine(k, nullptr, until, true);
  alonehooks hooks(w, lastwords);
  const bool goeson = searchownpart(k, mine, hooks);
  const std::lock_guard<std::mutex> hold(POOL.lock);
  POOL.nextlead = k + 1;
  task *const t = mine.made();
  if (t != nullptr) {
    t->finished = true;
  }
  if (!goeson) {
    return alone_stop;
  }
  if (t == nullptr || t->next == nullptr) {
    // Nothing of it waits.
    POOL.chain = nullptr;
    POOL.chainend = nullptr;
    return alone_whole;
  }
  return alone_handed;
}

bool searchpiece(int32_t k, task *t, const char *w, std::string *lastwords) {
  uint64_t handed = 0;
  if (t != nullptr) {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    if (!t->started) {
      t->started = true;
      POOL.spare--;
    }
    handed = t->handed;
  }
  alonejob piece(k, t, {}, false);
  alonehooks hooks(w, lastwords, handed);
  const bool goeson = searchownpart(k, piece, hooks);
  if (t != nullptr) {
    const std::lock_guard<std::mutex> hold(POOL.lock);
    t->finished = true;
  }
  return goeson;
}
