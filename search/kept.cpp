// Kept states: the sets of few letters left that the search reaches again
// and again, each stored once with every word that can lead a completion
// of it and where its follow-ups begin, and walked again without any test.
#include "search/deep.h"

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

// Whether a kept state has the text of its completions yet.
enum textstate : uint32_t { text_none, text_built, text_failed };

// A kept state: all its choices, in search order.
struct keptstate {
  uint32_t first;   // index of its first choice in `choices`
  uint32_t count;
  uint32_t textend; // with text_built: where its lines end in `texts`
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

bool preparekept(keptstore &k, bool limited, size_t slots, size_t lists) {
  releasekept(k);
  k.choicelimit = limited ? DEEPCHOICES / (sizeof(choice) + sizeof(choicecounts)) * sizeof(choice) : DEEPCHOICES;
  k.choicesroom = slots < k.choicelimit ? slots : k.choicelimit;
  k.choices = room<choice>(k.choicesroom);
  k.tallies = limited ? room<choicecounts>(k.choicesroom) : nullptr;
  k.scratchroom = lists;
  k.scratch = room<choice>(k.scratchroom);
  k.kept = room<keptstate>(slots / 2 + 1);
  return k.choices != nullptr && k.scratch != nullptr && k.kept != nullptr && (k.tallies != nullptr || !limited);
}

void releasekept(keptstore &k) {
  std::free(k.texts);
  std::free(k.textat);
  std::free(k.choices);
  std::free(k.scratch);
  std::free(k.kept);
  std::free(k.tallies);
  k = keptstore{};
}

// The first of the n choices at c that comes at position `from` or later.
static const choice *firstfrom(const choice *c, size_t n, int32_t from) {
  while (n > 0) {
    const size_t half = n / 2;
    if (c[half].id < from) {
      c += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return c;
}

// Walks the choices c..end after the `depth` words on the stack; in a
// LIMITED run only those with completions that meet `b`.  The depth and
// the stack come as arguments: a replay is short, and reading them afresh
// at every level would cost more than the walk itself.
static bool buildtext(keptstore &k, const searchtables &d, int32_t index);
static void writetext(searchthread &t, int32_t index, uint32_t first);

template <bool LIMITED>
static void replay(searchthread &t, const choice *c, const choice *const end, const wordbounds &b, int depth,
                   wordstack stack) {
  const searchtables &d = *t.tables;
  // The store does not move while a replay walks it.
  const choice *const choices = t.kept.choices;
  const choicecounts *const tallies = t.kept.tallies;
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
      } else if (t.fastout && buildtext(t.kept, d, c->next)) {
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

// Writes the lines of kept state `index` into `texts`, after those of
// every state that follows its choices; false when they do not fit within
// DEEPTEXTBYTES, and then the state never gets them.  The text of a
// state's completions is the text of each choice's word before each line
// of the state that follows it.
static bool buildtext(keptstore &k, const searchtables &d, int32_t index) {
  if (k.kept[index].text != text_none) {
    return k.kept[index].text == text_built;
  }
  const keptstate st = k.kept[index];
  bool ready = true;
  if (k.texts == nullptr) {
    // appendjoined() reads a little past the last line.
    k.texts = static_cast<char *>(std::malloc(DEEPTEXTBYTES + joined_slack));
    ready = k.texts != nullptr;
  }
  if (ready && k.textatroom < k.choicesroom) {
    uint32_t *const grown = static_cast<uint32_t *>(std::realloc(k.textat, k.choicesroom * sizeof(uint32_t)));
    ready = grown != nullptr;
    if (ready) {
      k.textat = grown;
      k.textatroom = k.choicesroom;
    }
  }
  for (uint32_t c = st.first; ready && c < st.first + st.count; c++) {
    ready = k.choices[c].next < 0 || buildtext(k, d, k.choices[c].next);
  }
  const size_t start = k.textsused;
  size_t used = start;
  for (uint32_t c = st.first; ready && c < st.first + st.count; c++) {
    const choice &ch = k.choices[c];
    const size_t size = d.textlen[ch.id];
    k.textat[c] = static_cast<uint32_t>(used);
    // The lines of the state that follows, or one empty line that ends the
    // entry with this word.
    static const char newline[2] = {1, '\n'};
    const char *line = ch.next >= 0 ? k.texts + k.textat[ch.first] : newline;
    const char *const end = ch.next >= 0 ? k.texts + k.kept[ch.next].textend : newline + 2;
    for (; line < end; line += static_cast<unsigned char>(*line) + 1) {
      const size_t rest = static_cast<unsigned char>(*line);
      const size_t length = size + rest;
      if (length > UINT8_MAX || DEEPTEXTBYTES - used < length + 1 || used - start > DEEPTEXTBYTES / text_share) {
        ready = false;
        break;
      }
      char *const o = k.texts + used;
      o[0] = static_cast<char>(length);
      char *const after = putword(o + 1, d.texts[ch.id], size - 1);
      std::memcpy(after, line + 1, rest);
      used += length + 1;
    }
  }
  if (!ready) {
    k.kept[index].text = text_failed;
    return false;
  }
  k.textsused = used;
  k.kept[index].textend = static_cast<uint32_t>(used);
  k.kept[index].text = text_built;
  return true;
}

// Walks the choices c..end of a run without limits after the `depth` words
// on the stack as replay() does, writing nothing until `skip` entries have
// gone by: the rest of a state's lines once the plain output has ended.
static void replayskipping(searchthread &t, const choice *c, const choice *const end, int depth, wordstack stack,
                           uint64_t &skip) {
  const searchtables &d = *t.tables;
  const choice *const choices = t.kept.choices;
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
  const keptstore &k = t.kept;
  const searchtables &d = *t.tables;
  const uint32_t last = k.kept[index].first + k.kept[index].count;
  const char *const end = k.texts + k.kept[index].textend;
  const char *const head = t.line;
  const size_t size = t.lineend[t.depth];
  uint32_t c = first;
  const char *line = k.texts + k.textat[c];
  // Where the lines of the next choice start, and how many lines of this
  // choice are out.
  const char *next = c + 1 < last ? k.texts + k.textat[c + 1] : end;
  uint64_t done = 0;
  while (line < end) {
    while (line == next) {
      c++;
      next = c + 1 < last ? k.texts + k.textat[c + 1] : end;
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
  const keptstate st = t.kept.kept[index];
  const choice *const c = t.kept.choices + st.first;
  const choice *const start = firstfrom(c, st.count, from);
  if (start == c + st.count) {
    return;
  }
  if (t.tables->limited) {
    replay<true>(t, start, c + st.count, b, t.depth, stackof(t));
  } else if (t.fastout && buildtext(t.kept, *t.tables, index)) {
    writetext(t, index, static_cast<uint32_t>(start - t.kept.choices));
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

// Makes room for `count` more choices, growing the store up to its limit.
static bool roomforchoices(keptstore &k, size_t count) {
  if (count <= k.choicesroom - k.choicesused) {
    return true;
  }
  size_t room = k.choicesroom;
  while (room < k.choicelimit && count > room - k.choicesused) {
    room *= 2;
  }
  room = room < k.choicelimit ? room : k.choicelimit;
  if (room < k.choicesused || count > room - k.choicesused) {
    return false;
  }
  if (k.tallies != nullptr) {
    choicecounts *const more = static_cast<choicecounts *>(std::realloc(k.tallies, room * sizeof(choicecounts)));
    if (more == nullptr) {
      return false;
    }
    k.tallies = more;
  }
  choice *const grown = static_cast<choice *>(std::realloc(k.choices, room * sizeof(choice)));
  if (grown == nullptr) {
    return false;
  }
  k.choices = grown;
  k.choicesroom = room;
  return true;
}

// Doubles a thread's table of kept states, up to `limit` slots; false when
// it may not grow or memory ran out, and it stays as it was.
template <int W> static bool growstates(widthown<W> &o, size_t limit) {
  const size_t slots = (o.statemask + 1) * 2;
  if (slots > limit) {
    return false;
  }
  stateslot<W> *const grown = static_cast<stateslot<W> *>(std::calloc(slots, sizeof(stateslot<W>)));
  if (grown == nullptr) {
    return false;
  }
  stateslot<W> *const old = o.states;
  const size_t oldslots = o.statemask + 1;
  o.states = grown;
  o.statemask = slots - 1;
  for (size_t k = 0; k < oldslots; k++) {
    if (old[k].key.w[0] != 0) {
      *stateslotof(o, old[k].key) = old[k];
    }
  }
  std::free(old);
  return true;
}

template <int W>
int32_t keep(searchthread &t, const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end) {
  const searchtables &d = *t.tables;
  const widthtables<W> &s = d.width<W>();
  widthown<W> &o = t.own<W>();
  keptstore &k = t.kept;
  // A table at most half full keeps the probes short.
  if (static_cast<size_t>(k.keptcount) * 2 >= o.statemask && !growstates<W>(o, s.statelimit)) {
    return -1;
  }
  if (static_cast<size_t>(end - tail) > o.arenaroom - o.arenaused) {
    return -1;
  }
  entry<W> *const list = o.arena + o.arenaused;
  entry<W> *out = list;
  for (; tail < end; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  const size_t size = static_cast<size_t>(out - list);
  if (size > k.scratchroom - k.scratchused) {
    return -1;
  }
  o.arenaused += size;
  choice *const mine = k.scratch + k.scratchused;
  size_t count = 0;
  const uint32_t leading = d.leaders[n];
  bool full = false;
  for (const entry<W> *p = list; p < out && !full; p++) {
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
    // A state kept already says by itself what can follow this word.
    const stateslot<W> *const nextslot = stateslotof(o, next);
    int32_t index = nextslot->key.w[0] != 0 ? nextslot->index : -1;
    if (index < 0) {
      if (latestlead<W>(t, next, rest, unbounded, nextfrom) < nextfrom) {
        continue;
      }
      if (t.stopped) {
        full = true;
        break;
      }
      // Every word that fits what is left fits these letters too.
      k.scratchused += count;
      index = keep<W>(t, next, rest, list, out);
      k.scratchused -= count;
      full = index < 0;
    }
    if (full) {
      break;
    }
    // Read only now: the nested keep() may have moved the store.
    const keptstate st = k.kept[index];
    const choice *const follow = firstfrom(k.choices + st.first, st.count, nextfrom);
    // The latest lead allows a word twice, so under -d a state can still
    // have nothing to follow this word.
    if (follow != k.choices + st.first + st.count) {
      mine[count++] = {p->id, static_cast<uint32_t>(follow - k.choices), st.first + st.count, index};
    }
  }
  o.arenaused -= size;
  if (full || !roomforchoices(k, count)) {
    return -1;
  }
  // The states kept below may have taken the empty slot found before this
  // state's building began; none of them is this state, which has more
  // letters than any of them, so its place is the next empty one.
  stateslot<W> *const slot = stateslotof(o, left);
  const int32_t index = k.keptcount++;
  slot->key = left;
  slot->index = index;
  slot->latest = count != 0 ? mine[count - 1].id : no_lead;
  std::memcpy(k.choices + k.choicesused, mine, count * sizeof(choice));
  k.kept[index] = {static_cast<uint32_t>(k.choicesused), static_cast<uint32_t>(count), 0, text_none};
  if (k.tallies != nullptr) {
    tallystate(k, d.flags, k.choicesused, count);
  }
  k.choicesused += count;
  return index;
}

// One instance for each packed width.
template int32_t keep<1>(searchthread &, const counts<1> &, int, const entry<1> *, const entry<1> *);
template int32_t keep<2>(searchthread &, const counts<2> &, int, const entry<2> *, const entry<2> *);
template int32_t keep<4>(searchthread &, const counts<4> &, int, const entry<4> *, const entry<4> *);
template int32_t keep<7>(searchthread &, const counts<7> &, int, const entry<7> *, const entry<7> *);
