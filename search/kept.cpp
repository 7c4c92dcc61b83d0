// Kept states: the sets of few letters left that the search reaches again
// and again, each stored once with every word that can lead a completion
// of it and where its follow-ups begin, and walked again without any test.
#include "search/deep.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "dictionary/dictionary.h"
#include "settings/settings.h"

// A word that can start a completion of a kept state's letters, with the
// choices that can follow it.
struct choice {
  int32_t id;     // its position in the search order
  uint32_t first; // the choices after it: choices[first] up to choices[last]
  uint32_t last;  // first == last: the word uses the letters up
  int32_t next;   // the kept state they belong to, or -1
};

// Whether a kept state has the text of its completions yet, or has been
// written once without it.
enum textstate : uint32_t { text_none, text_built, text_failed, text_seen };

// A kept state: all its choices, in search order.
struct keptstate {
  uint32_t first; // index of its first choice in `choices`
  uint32_t count;
};

// Whether a kept state has its lines in one thread's `texts`.
struct statetext {
  uint32_t end; // with text_built: where its lines end in `texts`
  textstate text;
};

// The lines of a kept state, for the plain output of a run without limits:
// one for each of its completions, in the order the walk writes them, each
// a byte with its length, then the text of its words (putword(),
// output/entry.h) and a newline.  The lines that choices[k] leads start at
// textat[k], and those of a state are all together, so that a replay from
// any choice on writes a run of lines.  Every completion of a kept state
// meets the rule of such a run, which asks only for a number of words that
// every completion has.  A state's lines take at most 1/16 of the room.
static constexpr size_t text_share = 16;

// Word counts of the completions that start with any of the choices from
// one choice to the last of its state, for a limited run: a replay leaves
// out a choice, and stops before the rest, when they cannot meet the
// bounds.  A kept state has at most 255 letters, so each count fits a byte.
struct choicecounts {
  uint8_t fewest;      // the fewest words of any of them
  uint8_t most;        // the most words
  uint8_t interesting; // the most interesting words
  uint8_t spare;
};

// malloc() of at least one byte, so that an empty store is no failure.
template <typename T> static T *room(size_t n) { return static_cast<T *>(std::malloc((n == 0 ? 1 : n) * sizeof(T))); }

// The room of the whole store is taken at once, so that it never moves
// while other threads read it; the pages no state reaches are never
// touched and take no memory.
bool preparekept(keptstore &k, bool limited, size_t slots) {
  releasekept(k);
  k.choicelimit = limited ? DEEPCHOICES / (sizeof(choice) + sizeof(choicecounts)) * sizeof(choice) : DEEPCHOICES;
  k.choices = room<choice>(k.choicelimit);
  k.tallies = limited ? room<choicecounts>(k.choicelimit) : nullptr;
  k.keptlimit = slots / 2;
  k.kept = room<keptstate>(k.keptlimit + 1);
  return k.choices != nullptr && k.kept != nullptr && (k.tallies != nullptr || !limited);
}

void releasekept(keptstore &k) {
  std::free(k.choices);
  std::free(k.kept);
  std::free(k.tallies);
  k = keptstore{};
}

bool preparekeptown(keptown &k, size_t lists) {
  releasekeptown(k);
  k.scratchroom = lists;
  k.scratch = room<choice>(k.scratchroom);
  return k.scratch != nullptr;
}

void releasekeptown(keptown &k) {
  std::free(k.texts);
  std::free(k.textat);
  std::free(k.textof);
  std::free(k.scratch);
  k = keptown{};
}

// Takes `count` of the `limit` places that `used` counts, for one thread
// alone, into *at; false when they do not fit, and nothing is taken.
static bool takeroom(size_t &used, size_t count, size_t limit, size_t *at) {
  std::atomic_ref<size_t> taken(used);
  size_t now = taken.load(std::memory_order_relaxed);
  do {
    if (now > limit || count > limit - now) {
      return false;
    }
  } while (!taken.compare_exchange_weak(now, now + count, std::memory_order_relaxed));
  *at = now;
  return true;
}

// The first of the n choices at c that comes at position `from` or later.
// Each step halves the choices it may be among by a move that depends on
// no branch: where it lands is hard to foresee, and a mispredicted branch
// costs more than the step.
static const choice *firstfrom(const choice *c, size_t n, int32_t from) {
  if (n == 0) {
    return c;
  }
  while (n > 1) {
    const size_t half = n / 2;
    c = c[half - 1].id < from ? c + half : c;
    n -= half;
  }
  return c + (c->id < from ? 1 : 0);
}

// Walks the choices c..end after the `depth` words on the stack; in a
// LIMITED run only those with completions that meet `b`.  The depth and
// the stack come as arguments: a replay is short, and reading them afresh
// at every level would cost more than the walk itself.
static bool buildtext(keptown &own, const keptstore &k, const searchtables &d, int32_t index, bool once);
static void writetext(searchthread &t, int32_t index, uint32_t first);

template <bool LIMITED>
static void replay(searchthread &t, const choice *c, const choice *const end, const wordbounds &b, int depth,
                   wordstack stack) {
  const searchtables &d = *t.tables;
  // The store never moves.
  const choice *const choices = t.store->kept.choices;
  const choicecounts *const tallies = t.store->kept.tallies;
  for (; c < end; c++) {
    int interesting = 0;
    if constexpr (LIMITED) {
      const choicecounts &from = tallies[c - choices];
      if (from.fewest > b.most || from.most < b.least || from.interesting < b.interesting) {
        return;
      }
      interesting = d.flags[c->id] != 0 ? 1 : 0;
      if (c->first == c->last) {
        if (b.least > 1 || interesting < b.interesting) {
          continue;
        }
      } else {
        const choicecounts &next = tallies[c->first];
        if (b.most < 2 || next.fewest + 1 > b.most || next.most + 1 < b.least ||
            next.interesting + interesting < b.interesting) {
          continue;
        }
      }
    }
    if (pollstop(t, d.texts[c->id])) {
      return;
    }
    push(t, d, stack, c->id, depth);
    if (c->first == c->last) {
      emit(t, depth + 1);
    } else if (depth + 1 < MAX_WORDS) {
      if constexpr (LIMITED) {
        replay<true>(t, choices + c->first, choices + c->last, afterword(b, interesting), depth + 1, stack);
      } else if (t.fastout && buildtext(t.kept, t.store->kept, d, c->next, true)) {
        writetext(t, c->next, c->first);
      } else {
        replay<false>(t, choices + c->first, choices + c->last, b, depth + 1, stack);
      }
      if (t.stopped) {
        t.depth = static_cast<int16_t>(depth);
        return;
      }
    }
    t.depth = static_cast<int16_t>(depth);
  }
}

// Writes the lines of kept state `index` into the thread's `texts`, after
// those of every state that follows its choices; false when they do not
// fit within DEEPTEXTBYTES, and then the state never gets them on this
// thread.  The text of a state's completions is the text of each choice's
// word before each line of the state that follows it.  Each thread builds
// the lines of the states it writes: they are built from its own replays,
// and it writes them to chunks of its own, so the lines of one thread
// stay in its own cache, where a shared store of them would have every
// thread wait on the one that builds a state's lines, or build them twice
// all the same.  With `once`, a state written for the first time gets no
// lines, only a note that it was written: most states of a short run are
// written once, and their lines would cost more than the walk; the states
// below one whose lines are built get theirs with it.
static bool buildtext(keptown &own, const keptstore &k, const searchtables &d, int32_t index, bool once) {
  bool ready = true;
  if (own.textof == nullptr) {
    // Every state starts as text_none.
    own.textof = static_cast<statetext *>(std::calloc(k.keptlimit + 1, sizeof(statetext)));
    if (own.textof == nullptr) {
      return false;
    }
  }
  if (own.textof[index].text == text_built || own.textof[index].text == text_failed) {
    return own.textof[index].text == text_built;
  }
  if (once && own.textof[index].text == text_none) {
    own.textof[index].text = text_seen;
    return false;
  }
  const keptstate st = k.kept[index];
  if (own.texts == nullptr) {
    // appendjoined() reads a little past the last line, and the lines are
    // built in blocks that may run as far past it.
    own.texts = static_cast<char *>(std::malloc(DEEPTEXTBYTES + joined_slack));
    ready = own.texts != nullptr;
  }
  if (ready && own.textat == nullptr) {
    own.textat = room<uint32_t>(k.choicelimit);
    ready = own.textat != nullptr;
  }
  for (uint32_t c = st.first; ready && c < st.first + st.count; c++) {
    ready = k.choices[c].next < 0 || buildtext(own, k, d, k.choices[c].next, false);
  }
  const size_t start = own.textsused;
  size_t used = start;
  for (uint32_t c = st.first; ready && c < st.first + st.count; c++) {
    const choice &ch = k.choices[c];
    const size_t size = d.textlen[ch.id];
    own.textat[c] = static_cast<uint32_t>(used);
    // The lines of the state that follows, or one empty line that ends the
    // entry with this word; with room to be read in blocks.
    static const char newline[2 + joined_slack] = {1, '\n'};
    const char *line = ch.next >= 0 ? own.texts + own.textat[ch.first] : newline;
    const char *const end = ch.next >= 0 ? own.texts + own.textof[ch.next].end : newline + 2;
    for (; line < end; line += static_cast<unsigned char>(*line) + 1) {
      const size_t rest = static_cast<unsigned char>(*line);
      const size_t length = size + rest;
      if (length > UINT8_MAX || DEEPTEXTBYTES - used < length + 1 || used - start > DEEPTEXTBYTES / text_share) {
        ready = false;
        break;
      }
      // Copied in blocks, as appendjoined() copies them out: the lines
      // are short, and the blocks may run past this line's end into the
      // room that follows it, less than joined_slack bytes.
      char *const o = own.texts + used;
      o[0] = static_cast<char>(length);
      char *const after = o + 1 + putposition(o + 1, d, ch.id);
      for (size_t b = 0; b < rest; b += joined_slack) {
        std::memcpy(after + b, line + 1 + b, joined_slack);
      }
      used += length + 1;
    }
  }
  if (!ready) {
    own.textof[index].text = text_failed;
    return false;
  }
  own.textsused = used;
  own.textof[index] = {static_cast<uint32_t>(used), text_built};
  return true;
}

// Walks the choices c..end of a run without limits after the `depth` words
// on the stack as replay() does, writing nothing until `skip` entries have
// gone by: the rest of a state's lines once the plain output has ended.
static void replayskipping(searchthread &t, const choice *c, const choice *const end, int depth, wordstack stack,
                           uint64_t &skip) {
  const searchtables &d = *t.tables;
  const choice *const choices = t.store->kept.choices;
  for (; c < end; c++) {
    if (pollstop(t, d.texts[c->id])) {
      return;
    }
    push(t, d, stack, c->id, depth);
    if (c->first == c->last) {
      if (skip == 0) {
        emit(t, depth + 1);
      } else {
        skip--;
      }
    } else if (depth + 1 < MAX_WORDS) {
      replayskipping(t, choices + c->first, choices + c->last, depth + 1, stack, skip);
      if (t.stopped) {
        t.depth = static_cast<int16_t>(depth);
        return;
      }
    }
    t.depth = static_cast<int16_t>(depth);
  }
}

// Writes the lines of kept state `index` from those that choices[first]
// leads on, after the words on the stack, one entry each.  Every line
// counts towards the next look at the keys, which names the word that
// leads it, as the walk would; a key that ends the plain output (echo)
// sends the rest of the lines of that choice's word, and of those after
// it, the way the walk writes them.
static void writetext(searchthread &t, int32_t index, uint32_t first) {
  const keptstore &k = t.store->kept;
  const keptown &own = t.kept;
  const searchtables &d = *t.tables;
  const uint32_t last = k.kept[index].first + k.kept[index].count;
  const char *const end = own.texts + own.textof[index].end;
  const char *const head = t.line;
  const size_t size = t.lineend[t.depth];
  uint32_t c = first;
  const char *line = own.texts + own.textat[c];
  // Where the lines of the next choice start, and how many lines of this
  // choice are out.
  const char *next = c + 1 < last ? own.texts + own.textat[c + 1] : end;
  uint64_t done = 0;
  while (line < end) {
    while (line == next) {
      c++;
      next = c + 1 < last ? own.texts + own.textat[c + 1] : end;
      done = 0;
    }
    const size_t length = static_cast<unsigned char>(*line);
    appendjoined(head, size, line + 1, length);
    line += length + 1;
    done++;
    if (--t.pollcount == 0 && answerkeys(t, d.texts[k.choices[c].id])) {
      return;
    }
    if (!t.fastout) {
      const choice *const choices = k.choices;
      replayskipping(t, choices + c, choices + last, t.depth, stackof(t), done);
      return;
    }
  }
}

void replayfrom(searchthread &t, int32_t index, int32_t from, const wordbounds &b) {
  const keptstore &k = t.store->kept;
  const keptstate st = k.kept[index];
  const choice *const c = k.choices + st.first;
  const choice *const start = firstfrom(c, st.count, from);
  if (start == c + st.count) {
    return;
  }
  if (t.tables->limited) {
    replay<true>(t, start, c + st.count, b, t.depth, stackof(t));
  } else if (t.fastout && buildtext(t.kept, k, *t.tables, index, true)) {
    writetext(t, index, static_cast<uint32_t>(start - k.choices));
  } else {
    replay<false>(t, start, c + st.count, b, t.depth, stackof(t));
  }
}

// The counts of the `count` choices of the state just stored from
// choices[first] on, worked out from its last choice back; the states
// that follow them are stored already.
static void tallystate(const keptstore &store, const int16_t *flags, size_t first, size_t count) {
  const choice *const choices = store.choices;
  choicecounts *const tallies = store.tallies;
  for (size_t k = count; k-- > 0;) {
    const choice &c = choices[first + k];
    const int interesting = flags[c.id] != 0 ? 1 : 0;
    choicecounts own{1, 1, static_cast<uint8_t>(interesting), 0};
    if (c.first != c.last) {
      const choicecounts &next = tallies[c.first];
      own = {static_cast<uint8_t>(next.fewest + 1), static_cast<uint8_t>(next.most + 1),
             static_cast<uint8_t>(next.interesting + interesting), 0};
    }
    if (k + 1 < count) {
      const choicecounts &later = tallies[first + k + 1];
      own.fewest = later.fewest < own.fewest ? later.fewest : own.fewest;
      own.most = later.most > own.most ? later.most : own.most;
      own.interesting = later.interesting > own.interesting ? later.interesting : own.interesting;
    }
    tallies[first + k] = own;
  }
}

// Publishes kept state `index` of `left`, whose latest lead is `latest`:
// its slot's key, then its tag.  Returns the kept state of `left`: this
// one, or the one another thread published first, which this one then
// leaves unused.  The store holds at most half as many states as its
// table has slots, so there is always an empty slot to take.
template <int W> static int32_t publishstate(const widthstore<W> &s, const counts<W> &left, int32_t index,
                                             int32_t latest) {
  for (size_t k = slotof(left);; k++) {
    stateslot<W> &slot = s.states[k & s.statemask];
    std::atomic_ref<int32_t> tag(slot.tag);
    int32_t seen = tag.load(std::memory_order_acquire);
    // When another thread takes an empty slot first, what it took it for
    // is looked at as if it had been there.
    while (seen == slot_empty && !tag.compare_exchange_weak(seen, slot_busy, std::memory_order_acquire)) {
    }
    if (seen == slot_empty) {
      slot.key = left;
      slot.latest = latest;
      tag.store(index + 1, std::memory_order_release);
      return index;
    }
    if (seen != slot_busy && same(slot.key, left)) {
      return seen - 1;
    }
  }
}

// The words of tail..end that fit `left`, copied to out on: each is
// copied whatever it is, and kept by moving on past it only when it fits,
// so that the many that do not cost no mispredicted branch.  Returns the
// end of those kept.
template <int W>
static entry<W> *siftlist(const entry<W> *tail, const entry<W> *end, const counts<W> &left, const counts<W> &guards,
                          entry<W> *out) {
  for (; tail < end; tail++) {
    *out = *tail;
    out += fits(left, tail->v, guards) ? 1 : 0;
  }
  return out;
}

// Every candidate of n letters or fewer that fits `left`, in search order,
// copied to out on; returns the end of them.  A word that holds a letter
// of the phrase that `left` lacks cannot fit, and the bits of such letters
// rule out 64 positions at a time, so that only the rest are tested.
template <int W>
static entry<W> *siftall(const searchtables &d, const widthtables<W> &s, const counts<W> &left, int n,
                         entry<W> *out) {
  const uint32_t absent = s.phraseletters & ~lettersleft(s, left);
  int lacking[26];
  int count = 0;
  for (uint32_t m = absent; m != 0; m &= m - 1) {
    lacking[count++] = std::countr_zero(m);
  }
  const size_t first = static_cast<size_t>(d.shortstart[n < longest_word ? n : longest_word]);
  const size_t total = static_cast<size_t>(d.total);
  for (size_t block = first / 64; block * 64 < total; block++) {
    const uint64_t *const bits = d.letterbits + block * 26;
    uint64_t held = 0;
    for (int k = 0; k < count; k++) {
      held |= bits[lacking[k]];
    }
    uint64_t open = ~held;
    if (block == first / 64) {
      open &= ~uint64_t{0} << (first % 64);
    }
    if (total - block * 64 < 64) {
      open &= (uint64_t{1} << (total - block * 64)) - 1;
    }
    for (; open != 0; open &= open - 1) {
      const entry<W> &e = s.all[block * 64 + static_cast<size_t>(std::countr_zero(open))];
      *out = e;
      out += fits(left, e.v, s.guards) ? 1 : 0;
    }
  }
  return out;
}

template <int W>
static int32_t keepbelow(searchthread &t, const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end);

// Keeps the state of `left` (n letters), whose words that fit are
// list..out, at the end of the thread's arena: what keep() says.
template <int W> static int32_t keeplist(searchthread &t, const counts<W> &left, int n, entry<W> *list, entry<W> *out) {
  const searchtables &d = *t.tables;
  widthown<W> &o = t.own<W>();
  const widthstore<W> &shared = t.store->width<W>();
  keptstore &k = t.store->kept;
  keptown &own = t.kept;
  const size_t size = static_cast<size_t>(out - list);
  if (size > own.scratchroom - own.scratchused) {
    return -1;
  }
  o.arenaused += size;
  choice *const mine = own.scratch + own.scratchused;
  size_t count = 0;
  const uint32_t leading = d.leaders[n];
  bool full = false;
  for (const entry<W> *p = list; p < out && !full; p++) {
    // The slot of the state two words on is asked for now: looking it up
    // is most of the time a word takes.
    if (out - p > 2) {
      prefetchstate(shared, minus(left, p[2].v));
    }
    if (((leading >> p->len) & 1u) == 0) {
      continue;
    }
    const int rest = n - p->len;
    if (rest == 0) {
      mine[count++] = {p->id, 0, 0, -1};
      continue;
    }
    if (rest < MIN_WORD_LEN || d.after[rest * after_width + p->len].min == 0) {
      continue;
    }
    const counts<W> next = minus(left, p->v);
    const int32_t nextfrom = p->id + NO_DUPES;
    // A state kept already says by itself what can follow this word, and
    // its latest lead whether anything can.
    const keptref found = findstate(shared, next);
    if (found.index >= 0 && found.latest < nextfrom) {
      continue;
    }
    int32_t index = found.index;
    if (index < 0) {
      if (latestlead<W>(t, next, rest, unbounded, nextfrom) < nextfrom) {
        continue;
      }
      if (t.stopped) {
        full = true;
        break;
      }
      // Every word that fits what is left fits these letters too.
      own.scratchused += count;
      index = keepbelow<W>(t, next, rest, list, out);
      own.scratchused -= count;
      full = index < 0;
    }
    if (full) {
      break;
    }
    const keptstate st = k.kept[index];
    const choice *const follow = firstfrom(k.choices + st.first, st.count, nextfrom);
    // The latest lead allows a word twice, so under -d a state can still
    // have nothing to follow this word.
    if (follow != k.choices + st.first + st.count) {
      mine[count++] = {p->id, static_cast<uint32_t>(follow - k.choices), st.first + st.count, index};
    }
  }
  o.arenaused -= size;
  // The choices first: when they do not fit, the state takes no place.
  size_t at = 0;
  size_t index = 0;
  if (full || !takeroom(k.choicesused, count, k.choicelimit, &at) || !takeroom(k.keptcount, 1, k.keptlimit, &index)) {
    return -1;
  }
  std::memcpy(k.choices + at, mine, count * sizeof(choice));
  k.kept[index] = {static_cast<uint32_t>(at), static_cast<uint32_t>(count)};
  if (k.tallies != nullptr) {
    tallystate(k, d.flags, at, count);
  }
  return publishstate<W>(shared, left, static_cast<int32_t>(index), count != 0 ? mine[count - 1].id : no_lead);
}

// Whether a state may be kept, with room for `words` more words in the
// arena: a table at most half full keeps the probes short.
template <int W> static bool roomtokeep(searchthread &t, size_t words) {
  const widthown<W> &o = t.own<W>();
  return std::atomic_ref<size_t>(t.store->kept.keptcount).load(std::memory_order_relaxed) < t.store->kept.keptlimit &&
         words <= o.arenaroom - o.arenaused;
}

// A state below one being kept, from the words that fit that one.
template <int W>
static int32_t keepbelow(searchthread &t, const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end) {
  if (!roomtokeep<W>(t, static_cast<size_t>(end - tail))) {
    return -1;
  }
  widthown<W> &o = t.own<W>();
  entry<W> *const list = o.arena + o.arenaused;
  return keeplist<W>(t, left, n, list, siftlist(tail, end, left, t.tables->width<W>().guards, list));
}

template <int W> int32_t keep(searchthread &t, const counts<W> &left, int n) {
  const searchtables &d = *t.tables;
  if (!roomtokeep<W>(t, static_cast<size_t>(d.total - d.shortstart[n < longest_word ? n : longest_word]))) {
    return -1;
  }
  widthown<W> &o = t.own<W>();
  entry<W> *const list = o.arena + o.arenaused;
  return keeplist<W>(t, left, n, list, siftall(d, d.width<W>(), left, n, list));
}

// One instance for each packed width.
template int32_t keep<1>(searchthread &, const counts<1> &, int);
template int32_t keep<2>(searchthread &, const counts<2> &, int);
template int32_t keep<4>(searchthread &, const counts<4> &, int);
template int32_t keep<7>(searchthread &, const counts<7> &, int);
