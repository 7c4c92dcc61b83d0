#include "search/search.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"

bool DEEPSTOPPED = false;

// Candidates tried between two looks at the keyboard and the signal flag;
// kbhit() rate-limits itself as well, so this only saves the calls.
static constexpr int32_t POLLEVERY = 64;

// Eight megabytes of lists hold every open level of the benchmark phrases
// many times over; half a million choices (six megabytes) and states of up
// to nine letters keep them below 16 MB in all, while nearly every anagram
// comes from a kept state.
size_t DEEPLISTBYTES = size_t{8} << 20;
size_t DEEPCHOICES = size_t{1} << 19;
int DEEPKEEPLETTERS = 9;

// Slots of the tables of latest leads and of kept states, at most: past
// a million bytes a table no longer stays in cache.  A small search gets
// small tables, which cost it nothing to set up.
static constexpr int TABLEBITS = 16;

// The latest lead of letters that no completion uses up, and of no letters.
static constexpr int32_t NOLEAD = -1;
static constexpr int32_t ANYLEAD = INT32_MAX;

// ---- Tables of the whole search, whatever the packed width -----------------

static int32_t total = 0;            // candidates that can be placed, in search order
static uint64_t *text8 = nullptr;    // per position: the word and a blank, padded to 8 bytes
static uint8_t *textlen = nullptr;   // per position: bytes of the word and its blank
static const char **texts = nullptr; // per position: the word in the candidate store
static int16_t *flags = nullptr;     // per position: its interesting flag
static uint32_t *wordletters = nullptr; // per position: bit c set when the word holds 'A' + c
static int32_t *positions[7] = {};   // per length and index: the position, or -1
static int32_t shortstart[7] = {};   // [len]: the first position of a word of len letters or fewer
static rangeentry *after = nullptr;  // [n * 7 + len]: RANGETABLE[n].lens[min(n, len)]
static uint8_t *leaders = nullptr;   // [n]: bit len set when a word of length len can lead n letters
static char *line = nullptr;         // the output line of the words on the stack
static uint32_t *lineend = nullptr;  // [depth]: bytes of line that the first depth words take
static size_t longestentry = 0;      // bytes of the longest line an anagram can have
static int packwords = 1;            // 64-bit words of the packed form in use
static bool fastout = false;         // entries are built straight into OUTBUF
static int32_t pollcount = POLLEVERY;

// A word that can start a completion of a kept state's letters, with the
// choices that can follow it.
struct choice {
  int32_t id;     // its position in the search order
  uint32_t first; // the choices after it: choices[first] up to choices[last]
  uint32_t last;  // first == last: the word uses the letters up
};

// A kept state: all its choices, in search order.
struct keptstate {
  uint32_t first; // index of its first choice in `choices`
  uint32_t count;
};

static choice *choices = nullptr;    // the choices of every kept state
static size_t choicesroom = 0;
static size_t choicesused = 0;
static choice *scratch = nullptr;    // choices of the states being built
static size_t scratchroom = 0;
static size_t scratchused = 0;
static keptstate *kept = nullptr;    // the kept states
static int32_t keptcount = 0;

// ---- Tables of one packed width ---------------------------------------------

template <int W> struct entry {
  counts<W> v;      // the word's letters
  int32_t id;       // its position in the search order
  uint16_t len;     // its length, the letters it takes
  uint16_t spare;
};

template <int W> struct leadslot {
  counts<W> key;  // letters left, guards set; all zero in an empty slot
  int32_t latest; // their latest lead
  int32_t spare;
};

template <int W> struct stateslot {
  counts<W> key; // letters left, guards set; all zero in an empty slot
  int32_t index; // the kept state
  int32_t spare;
};

template <int W> struct engine {
  entry<W> *all;      // every candidate that can be placed, in search order
  entry<W> *arena;    // the lists of the open levels, one after another
  size_t arenaroom;   // entries the arena holds
  size_t arenaused;   // entries the open levels take
  counts<W> phrase;   // letters of the phrase, guards set
  counts<W> guards;   // the guard bit of every field
  counts<W> fill;     // every bit below each guard
  // For each letter, the candidates of usable lengths that hold it, the
  // latest in the search order first.
  entry<W> *holding[26];
  // For each 64 of them in turn, one word per letter c: bit k set when
  // the k-th of the 64 holds 'A' + c.
  uint64_t *holdingbits[26];
  uint32_t phraseletters; // bit c set when the phrase holds 'A' + c
  int32_t holders[26];
  int8_t letterof[W][64]; // the letter whose guard is at this bit, or -1
  leadslot<W> *leads; // latest leads known, or null
  size_t leadmask;
  stateslot<W> *states; // the kept states by their letters, or null
  size_t statemask;
};

template <int W> static engine<W> state{};

// ---- Placing words and writing anagrams -------------------------------------

static inline void push(int32_t id, int depth) {
  WORDARRAY[depth] = texts[id];
  INTERESTINGARRAY[depth] = flags[id];
  std::memcpy(line + lineend[depth], &text8[id], sizeof text8[id]);
  lineend[depth + 1] = lineend[depth] + textlen[id];
  WORDARRAYINDEX = static_cast<int16_t>(depth + 1);
}

// The anagram of the `depth` words on the stack.  In the plain layout with
// no marks an entry is the line and a newline; everything else goes
// through printlist().
static inline void emit(int depth) {
  if (!fastout) {
    printlist();
    return;
  }
  if (depth < MIN_WORDS || depth > MAX_WORDS) {
    return;
  }
  OUT_SO_FAR++;
  const uint32_t length = lineend[depth];
  char *const o = OUTBUF + OUTUSED;
  std::memcpy(o, line, length);
  o[length] = '\n';
  OUTUSED += length + 1;
  entrydone();
}

void refreshoutputmode() {
  fastout = INTERESTING == 0 && FLAG_INTERESTING == 0 && FLAG_MIN_WORDS == 0 && FLAG_MAX_WORDS == 0 &&
            COL_WIDTH == 0 && ECHO_STDERR == 0 && OUTROOM >= OUTLIMIT + longestentry;
}

// ---- The levels below the outermost -----------------------------------------

template <int W> static inline size_t slotof(const counts<W> &key) {
  uint64_t h = 0;
  for (int k = 0; k < W; k++) {
    h = (h ^ key.w[k]) * 0x9E3779B97F4A7C15u;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

// A look at the keys from inside the work for the word last placed: the
// search stands at that word, with the words before it on the stack.
// True when the search must stop.
static bool pollplaced() {
  if (--pollcount != 0) {
    return false;
  }
  const int16_t depth = WORDARRAYINDEX;
  WORDARRAYINDEX = static_cast<int16_t>(depth - 1);
  const pollanswer answer = pollbelow(WORDARRAY[depth - 1]);
  WORDARRAYINDEX = depth;
  pollcount = answer == POLL_ANSWERED ? 1 : POLLEVERY;
  if (answer == POLL_STOP) {
    DEEPSTOPPED = true;
  }
  return DEEPSTOPPED;
}

// The latest lead of the letters `left`: of all the completions that use
// them up, the one whose first word comes latest in the search order
// starts with the word at this position; NOLEAD when there is none.  A
// level whose words may only start at `from` has a completion exactly when
// the latest lead is `from` or later, so dead branches are never entered.
// (Allowing a word twice, and any number of words, makes this an upper
// bound when -d or -x hold, which is enough to prune by.)
//
// Every completion holds a word with the rarest letter left, so only those
// words are tried as its part: the latest lead is the best, over them, of
// the word's position and the latest lead of what it leaves.
//
// On a long phrase this can take long, so it looks at the keys too; when
// they stop the search it gives up with ANYLEAD, which prunes nothing,
// and DEEPSTOPPED set.
template <int W> static int32_t latestlead(const counts<W> &left) {
  engine<W> &s = state<W>;
  if (same(left, s.guards)) {
    return ANYLEAD;
  }
  leadslot<W> *const slot = s.leads != nullptr ? &s.leads[slotof(left) & s.leadmask] : nullptr;
  if (slot != nullptr && same(slot->key, left)) {
    return slot->latest;
  }
  if (pollplaced()) {
    return ANYLEAD;
  }
  int letter = -1;
  uint32_t present = 0;
  for (int k = 0; k < W; k++) {
    uint64_t need = ((left.w[k] ^ s.guards.w[k]) + s.fill.w[k]) & s.guards.w[k];
    while (need != 0) {
      const int c = s.letterof[k][std::countr_zero(need)];
      need &= need - 1;
      present |= uint32_t{1} << c;
      if (letter < 0 || s.holders[c] < s.holders[letter]) {
        letter = c;
      }
    }
  }
  int32_t best = NOLEAD;
  const entry<W> *const holding = s.holding[letter];
  const uint64_t *bits = s.holdingbits[letter];
  const int32_t count = s.holders[letter];
  // Most words fail for a letter that is not left at all: 64 at a time,
  // the words that hold none of the missing letters.
  const uint32_t missing = s.phraseletters & ~present;
  for (int32_t base = 0; base < count; base += 64, bits += 26) {
    uint64_t spoilt = 0;
    for (uint32_t m = missing; m != 0; m &= m - 1) {
      spoilt |= bits[std::countr_zero(m)];
    }
    const int32_t inblock = count - base < 64 ? count - base : 64;
    uint64_t candidates = ~spoilt & (inblock == 64 ? ~uint64_t{0} : (uint64_t{1} << inblock) - 1);
    for (; candidates != 0; candidates &= candidates - 1) {
      const entry<W> &w = holding[base + std::countr_zero(candidates)];
      // The latest first: no later word can lead later than `best`.
      if (w.id <= best) {
        base = count;
        break;
      }
      if (fits(left, w.v, s.guards)) {
        const int32_t rest = latestlead<W>(minus(left, w.v));
        if (DEEPSTOPPED) {
          return ANYLEAD;
        }
        const int32_t lead = rest < w.id ? rest : w.id;
        best = lead > best ? lead : best;
      }
    }
  }
  if (slot != nullptr) {
    slot->key = left;
    slot->latest = best;
  }
  return best;
}

// ---- Kept states --------------------------------------------------------------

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

// Walks the choices c..end after the words on the stack.
static void replay(const choice *c, const choice *const end) {
  const int depth = WORDARRAYINDEX;
  for (; c < end; c++) {
    if (--pollcount == 0) {
      const pollanswer answer = pollbelow(texts[c->id]);
      pollcount = answer == POLL_ANSWERED ? 1 : POLLEVERY;
      if (answer == POLL_STOP) {
        DEEPSTOPPED = true;
        return;
      }
    }
    push(c->id, depth);
    if (c->first == c->last) {
      emit(depth + 1);
    } else if (depth + 1 < MAX_WORDS) {
      replay(choices + c->first, choices + c->last);
      if (DEEPSTOPPED) {
        WORDARRAYINDEX = static_cast<int16_t>(depth);
        return;
      }
    }
    WORDARRAYINDEX = static_cast<int16_t>(depth);
  }
}

// Walks kept state `index` from position `from` on.
static void replayfrom(int32_t index, int32_t from) {
  const keptstate st = kept[index];
  const choice *const c = choices + st.first;
  replay(firstfrom(c, st.count, from), c + st.count);
}

// Makes room for `count` more choices, growing the store up to its limit.
static bool roomforchoices(size_t count) {
  if (count <= choicesroom - choicesused) {
    return true;
  }
  size_t room = choicesroom;
  while (room < DEEPCHOICES && count > room - choicesused) {
    room *= 2;
  }
  room = room < DEEPCHOICES ? room : DEEPCHOICES;
  if (room < choicesused || count > room - choicesused) {
    return false;
  }
  choice *const grown = static_cast<choice *>(std::realloc(choices, room * sizeof(choice)));
  if (grown == nullptr) {
    return false;
  }
  choices = grown;
  choicesroom = room;
  return true;
}

// The slot of the kept state of `left`, or the empty slot where it goes.
template <int W> static stateslot<W> *stateslotof(const counts<W> &left) {
  const engine<W> &s = state<W>;
  for (size_t k = slotof(left);; k++) {
    stateslot<W> *const slot = &s.states[k & s.statemask];
    if (slot->key.w[0] == 0 || same(slot->key, left)) {
      return slot;
    }
  }
}

template <int W> static int32_t latestlead(const counts<W> &left);

// Keeps the state of `left` (n letters) with all its choices, taken from
// the words of list..end, which must hold every word that fits it, and
// every state below it that they lead to.  Returns its index, or -1 when
// the room for kept states has run out.
template <int W>
static int32_t keep(const counts<W> &left, int n, const entry<W> *tail, const entry<W> *end) {
  engine<W> &s = state<W>;
  stateslot<W> *slot = stateslotof(left);
  const bool known = slot->key.w[0] != 0;
  // A table at most half full keeps the probes short.
  if (!known && static_cast<size_t>(keptcount) * 2 >= s.statemask) {
    return -1;
  }
  if (static_cast<size_t>(end - tail) > s.arenaroom - s.arenaused) {
    return -1;
  }
  entry<W> *const list = s.arena + s.arenaused;
  entry<W> *out = list;
  for (; tail < end; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  const size_t size = static_cast<size_t>(out - list);
  if (size > scratchroom - scratchused) {
    return -1;
  }
  s.arenaused += size;
  choice *const mine = scratch + scratchused;
  size_t count = 0;
  const uint32_t leading = leaders[n];
  bool full = false;
  for (const entry<W> *p = list; p < out && !full; p++) {
    if (((leading >> p->len) & 1u) == 0) {
      continue;
    }
    const int rest = n - p->len;
    if (rest == 0) {
      mine[count++] = {p->id, 0, 0};
      continue;
    }
    if (rest < MIN_WORD_LEN || after[rest * 7 + p->len].min == 0) {
      continue;
    }
    const counts<W> next = minus(left, p->v);
    const int32_t nextfrom = p->id + NO_DUPES;
    if (latestlead<W>(next) < nextfrom) {
      continue;
    }
    if (DEEPSTOPPED) {
      full = true;
      break;
    }
    const stateslot<W> *const nextslot = stateslotof(next);
    int32_t index = nextslot->key.w[0] != 0 ? nextslot->index : -1;
    if (index < 0) {
      // Every word that fits what is left fits these letters too.
      scratchused += count;
      index = keep<W>(next, rest, list, out);
      scratchused -= count;
      full = index < 0;
    }
    if (full) {
      break;
    }
    const keptstate st = kept[index];
    const choice *const follow = firstfrom(choices + st.first, st.count, nextfrom);
    // The latest lead allows a word twice, so under -d a state can still
    // have nothing to follow this word.
    if (follow != choices + st.first + st.count) {
      mine[count++] = {p->id, static_cast<uint32_t>(follow - choices), st.first + st.count};
    }
  }
  s.arenaused -= size;
  if (full || !roomforchoices(count)) {
    return -1;
  }
  // The building below may have moved this state's slot along.
  slot = stateslotof(left);
  int32_t index = slot->index;
  if (slot->key.w[0] == 0) {
    index = keptcount++;
    slot->key = left;
    slot->index = index;
  }
  std::memcpy(choices + choicesused, mine, count * sizeof(choice));
  kept[index] = {static_cast<uint32_t>(choicesused), static_cast<uint32_t>(count)};
  choicesused += count;
  return index;
}

template <int W>
static void below(const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n, int placed,
                  int32_t from);

// One level: tries each word of list..end after the words on the stack, with
// `left` (n letters) still to be used up.  A sifted list holds only words
// that fit and lie within e; otherwise each is tested here.
template <int W>
static void descend(const entry<W> *list, const entry<W> *end, const counts<W> &left, int n, rangeentry e,
                    bool sifted) {
  const engine<W> &s = state<W>;
  const uint32_t leading = leaders[n];
  const int depth = WORDARRAYINDEX;
  for (const entry<W> *p = list; p < end; p++) {
    if (!sifted) {
      if (p->len < e.min) {
        break;
      }
      if (p->len > e.max || !fits(left, p->v, s.guards)) {
        continue;
      }
    }
    // The range table's length test: no completion of n letters is led by
    // a word of this length.
    if (((leading >> p->len) & 1u) == 0) {
      continue;
    }
    if (--pollcount == 0) {
      const pollanswer answer = pollbelow(texts[p->id]);
      pollcount = answer == POLL_ANSWERED ? 1 : POLLEVERY;
      if (answer == POLL_STOP) {
        DEEPSTOPPED = true;
        return;
      }
    }
    push(p->id, depth);
    const int rest = n - p->len;
    if (rest == 0) {
      emit(depth + 1);
    } else if (rest >= MIN_WORD_LEN && depth + 1 < MAX_WORDS) {
      below<W>(p + NO_DUPES, end, minus(left, p->v), rest, p->len, p->id + NO_DUPES);
      if (DEEPSTOPPED) {
        WORDARRAYINDEX = static_cast<int16_t>(depth);
        return;
      }
    }
    WORDARRAYINDEX = static_cast<int16_t>(depth);
  }
}

// The level after a word of length `placed` was placed, leaving `left` (n
// letters): its words are those of tail..end that fit, from position `from`
// on.
template <int W>
static void below(const entry<W> *tail, const entry<W> *end, const counts<W> &left, int n, int placed,
                  int32_t from) {
  // Only lengths from e.max down to e.min occur in any completion.
  const rangeentry e = after[n * 7 + placed];
  if (e.min == 0) {
    return;
  }
  // Words no longer than e.max cannot make up n letters within the words
  // still allowed.
  const int32_t budget = MAX_WORDS - WORDARRAYINDEX;
  if (budget < n && budget * e.max < n) {
    return;
  }
  engine<W> &s = state<W>;
  if (n <= DEEPKEEPLETTERS && s.states != nullptr) {
    const stateslot<W> *const slot = stateslotof(left);
    if (slot->key.w[0] != 0) {
      replayfrom(slot->index, from);
      return;
    }
  }
  if (latestlead<W>(left) < from || DEEPSTOPPED) {
    return;
  }
  if (n <= DEEPKEEPLETTERS && s.states != nullptr) {
    // Built from every word that can fit, not just those from `from` on,
    // so that a state is built once whatever position it is reached from.
    const int32_t index = keep<W>(left, n, s.all + shortstart[n < 6 ? n : 6], s.all + total);
    if (index >= 0) {
      replayfrom(index, from);
      return;
    }
    if (DEEPSTOPPED) {
      return;
    }
  }
  while (tail < end && tail->len > e.max) {
    tail++;
  }
  if (static_cast<size_t>(end - tail) > s.arenaroom - s.arenaused) {
    descend<W>(tail, end, left, n, e, false);
    return;
  }
  entry<W> *const list = s.arena + s.arenaused;
  entry<W> *out = list;
  for (; tail < end && tail->len >= e.min; tail++) {
    if (fits(left, tail->v, s.guards)) {
      *out++ = *tail;
    }
  }
  const size_t size = static_cast<size_t>(out - list);
  s.arenaused += size;
  descend<W>(list, out, left, n, e, true);
  s.arenaused -= size;
}

template <int W> static void descendwidth(int32_t id, int n) {
  const engine<W> &s = state<W>;
  const entry<W> &c = s.all[id];
  below<W>(s.all + id + NO_DUPES, s.all + total, minus(s.phrase, c.v), n, c.len, id + NO_DUPES);
}

void descendfrom(int32_t id, int16_t n) {
  if (WORDARRAYINDEX >= MAX_WORDS) {
    return;
  }
  switch (packwords) {
  case 1:
    descendwidth<1>(id, n);
    break;
  case 2:
    descendwidth<2>(id, n);
    break;
  case 4:
    descendwidth<4>(id, n);
    break;
  default:
    descendwidth<7>(id, n);
    break;
  }
}

template <int W> static int32_t countwidth(int32_t id) {
  const engine<W> &s = state<W>;
  const counts<W> left = minus(s.phrase, s.all[id].v);
  int32_t count = 0;
  for (int32_t k = 0; k < total; k++) {
    count += fits(left, s.all[k].v, s.guards) ? 1 : 0;
  }
  return count;
}

int32_t countfitting(int32_t id) {
  switch (packwords) {
  case 1:
    return countwidth<1>(id);
  case 2:
    return countwidth<2>(id);
  case 4:
    return countwidth<4>(id);
  default:
    return countwidth<7>(id);
  }
}

// ---- Setting up -------------------------------------------------------------

[[noreturn]] static void outofmemory() {
  std::fputs("\nanagrams(): malloc() failed.\n", stderr);
  endprocess(EXIT_FAULT);
}

template <typename T> static T *allocate(size_t n) {
  void *const p = std::malloc(n == 0 ? 1 : n * sizeof(T));
  if (p == nullptr) {
    outofmemory();
  }
  return static_cast<T *>(p);
}

// A length the range table counts: within the limits, with candidates.
static bool usablelength(int len) {
  return len >= 1 && len <= 6 && len >= MIN_WORD_LEN && len <= MAX_WORD_LEN && COUNTS[len] != 0;
}

template <int W> static void preparewidth(const letterlayout &layout, const int16_t letters[26], int n) {
  engine<W> &s = state<W>;
  std::free(s.all);
  std::free(s.arena);
  std::free(s.leads);
  std::free(s.states);
  for (int c = 0; c < 26; c++) {
    std::free(s.holding[c]);
    std::free(s.holdingbits[c]);
  }
  s = engine<W>{};
  s.guards = guardbits<W>(layout);
  s.fill = lowfill<W>(layout);
  for (int c = 0; c < 26; c++) {
    if (layout.field[c].width != 0) {
      s.phrase.w[layout.field[c].word] += static_cast<uint64_t>(letters[c]) << layout.field[c].shift;
    }
  }
  for (int k = 0; k < W; k++) {
    s.phrase.w[k] |= s.guards.w[k];
  }
  s.all = allocate<entry<W>>(static_cast<size_t>(total));
  for (int16_t len = 6; len >= 1; len--) {
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const int32_t id = positions[len][j];
      if (id >= 0) {
        entry<W> &e = s.all[id];
        packword<W>(layout, letters, texts[id], &e.v);
        e.id = id;
        e.len = static_cast<uint16_t>(len);
        e.spare = 0;
      }
    }
  }
  // Each level's list is at most as long as the whole list, and there are
  // at most as many levels as words in an anagram.
  const int32_t levels = MAX_WORDS < n ? MAX_WORDS : n;
  const size_t wanted = static_cast<size_t>(total) * static_cast<size_t>(levels > 0 ? levels : 1);
  const size_t budget = DEEPLISTBYTES / sizeof(entry<W>);
  s.arenaroom = wanted < budget ? wanted : budget;
  // Without room for lists every level walks its parent's list instead.
  s.arena = static_cast<entry<W> *>(std::malloc(s.arenaroom * sizeof(entry<W>) + 1));
  if (s.arena == nullptr) {
    s.arenaroom = 0;
  }
  // The words that hold each letter, for the latest leads.
  for (int c = 0; c < 26; c++) {
    s.holders[c] = 0;
  }
  for (int32_t id = 0; id < total; id++) {
    if (usablelength(s.all[id].len)) {
      for (uint32_t m = wordletters[id]; m != 0; m &= m - 1) {
        s.holders[std::countr_zero(m)]++;
      }
    }
  }
  int32_t filled[26];
  for (int c = 0; c < 26; c++) {
    s.holding[c] = allocate<entry<W>>(static_cast<size_t>(s.holders[c]));
    const size_t blocks = (static_cast<size_t>(s.holders[c]) + 63) / 64;
    s.holdingbits[c] = allocate<uint64_t>(blocks * 26);
    std::memset(s.holdingbits[c], 0, blocks * 26 * sizeof(uint64_t));
    filled[c] = 0;
  }
  for (int32_t id = total - 1; id >= 0; id--) {
    if (!usablelength(s.all[id].len)) {
      continue;
    }
    for (uint32_t m = wordletters[id]; m != 0; m &= m - 1) {
      const int c = std::countr_zero(m);
      const int32_t k = filled[c]++;
      s.holding[c][k] = s.all[id];
      uint64_t *const block = s.holdingbits[c] + static_cast<size_t>(k / 64) * 26;
      for (uint32_t y = wordletters[id]; y != 0; y &= y - 1) {
        block[std::countr_zero(y)] |= uint64_t{1} << (k % 64);
      }
    }
  }
  s.phraseletters = 0;
  for (int c = 0; c < 26; c++) {
    s.phraseletters |= letters[c] > 0 ? uint32_t{1} << c : 0;
  }
  for (int k = 0; k < W; k++) {
    for (int bit = 0; bit < 64; bit++) {
      s.letterof[k][bit] = -1;
    }
  }
  for (int c = 0; c < 26; c++) {
    const letterfield f = layout.field[c];
    if (f.width != 0) {
      s.letterof[f.word][f.shift + f.width - 1] = static_cast<int8_t>(c);
    }
  }
  // calloc() leaves every slot empty (an all-zero key, which letters left
  // never are: their guards are set) and costs no memory until it is used.
  // Sixteen slots a candidate is plenty for the phrases of every size.
  int bits = 4;
  while (bits < TABLEBITS && (int32_t{1} << (bits - 4)) < total) {
    bits++;
  }
  const size_t slots = size_t{1} << bits;
  s.leads = static_cast<leadslot<W> *>(std::calloc(slots, sizeof(leadslot<W>)));
  s.leadmask = slots - 1;
  s.states = static_cast<stateslot<W> *>(std::calloc(slots, sizeof(stateslot<W>)));
  s.statemask = slots - 1;
  std::free(choices);
  std::free(scratch);
  std::free(kept);
  choicesroom = slots < DEEPCHOICES ? slots : DEEPCHOICES;
  choices = allocate<choice>(choicesroom);
  choicesused = 0;
  scratchroom = s.arenaroom;
  scratch = allocate<choice>(scratchroom);
  scratchused = 0;
  kept = allocate<keptstate>(slots);
  keptcount = 0;
}

// True when the word's letters are all in the phrase, each often enough.
static bool fitsphrase(const char *w, const int16_t letters[26]) {
  int16_t need[26] = {};
  for (const char *p = w; *p != '\0'; p++) {
    const int c = static_cast<unsigned char>(*p) - 'A';
    if (c < 0 || c >= 26 || ++need[c] > letters[c]) {
      return false;
    }
  }
  return true;
}

void preparedeep() {
  int16_t letters[26];
  for (int c = 0; c < 26; c++) {
    letters[c] = HISTOGRAM['A' + c] > 0 ? HISTOGRAM['A' + c] : 0;
  }
  const int n = LETTERSLEFT > 0 ? LETTERSLEFT : 0;

  // Positions in the search order: longer words first, then by index.
  total = 0;
  for (int16_t len = 6; len >= 1; len--) {
    std::free(positions[len]);
    positions[len] = allocate<int32_t>(static_cast<size_t>(COUNTS[len]));
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      positions[len][j] = fitsphrase(WORDS[len] + static_cast<size_t>(j) * slot, letters) ? total++ : -1;
    }
  }
  // Longer words come first, so the words of len letters or fewer follow
  // all the longer ones.
  for (int len = 6, longer = 0; len >= 0; len--) {
    shortstart[len] = longer;
    for (int32_t j = 0; len >= 1 && j < COUNTS[len]; j++) {
      longer += positions[len][j] >= 0 ? 1 : 0;
    }
  }
  std::free(text8);
  std::free(textlen);
  std::free(texts);
  std::free(flags);
  std::free(wordletters);
  wordletters = allocate<uint32_t>(static_cast<size_t>(total));
  text8 = allocate<uint64_t>(static_cast<size_t>(total));
  textlen = allocate<uint8_t>(static_cast<size_t>(total));
  texts = allocate<const char *>(static_cast<size_t>(total));
  flags = allocate<int16_t>(static_cast<size_t>(total));
  for (int16_t len = 6; len >= 1; len--) {
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const int32_t id = positions[len][j];
      if (id < 0) {
        continue;
      }
      const char *const w = WORDS[len] + static_cast<size_t>(j) * slot;
      const size_t size = std::strlen(w);
      char padded[8] = {};
      std::memcpy(padded, w, size);
      padded[size] = ' ';
      std::memcpy(&text8[id], padded, sizeof padded);
      textlen[id] = static_cast<uint8_t>(size + 1);
      texts[id] = w;
      flags[id] = candidateinteresting(len, j);
      wordletters[id] = 0;
      for (size_t k = 0; k < size; k++) {
        wordletters[id] |= uint32_t{1} << (w[k] - 'A');
      }
    }
  }

  // The range table as the levels below read it: the entry for the next
  // word after one of length len, and which lengths can lead.
  std::free(after);
  std::free(leaders);
  after = allocate<rangeentry>(static_cast<size_t>(n + 1) * 7);
  leaders = allocate<uint8_t>(static_cast<size_t>(n + 1));
  for (int m = 0; m <= n; m++) {
    leaders[m] = 0;
    for (int len = 0; len <= 6; len++) {
      const int cap = m < len ? m : len;
      after[m * 7 + len] =
          m >= MIN_WORD_LEN && cap >= MIN_WORD_LEN && cap >= 1 ? rangeat(m, cap) : rangeentry{0, 0};
      // Only a usable length: above MAX_WORD_LEN the table repeats the
      // entry for MAX_WORD_LEN, which says nothing of longer words.
      if (usablelength(len) && len <= m && rangeat(m, len).max != 0) {
        leaders[m] = static_cast<uint8_t>(leaders[m] | (1u << len));
      }
    }
  }

  // The output line, starting with any words already on the stack.  Each
  // word placed takes a letter at least, so there are at most n more.
  size_t prefix = 0;
  for (int16_t k = 0; k < WORDARRAYINDEX; k++) {
    prefix += std::strlen(WORDARRAY[k]) + 1;
  }
  const size_t depths = static_cast<size_t>(WORDARRAYINDEX) + static_cast<size_t>(n) + 2;
  std::free(line);
  std::free(lineend);
  line = allocate<char>(prefix + 8 * depths);
  lineend = allocate<uint32_t>(depths);
  lineend[0] = 0;
  for (int16_t k = 0; k < WORDARRAYINDEX; k++) {
    const size_t size = std::strlen(WORDARRAY[k]);
    std::memcpy(line + lineend[k], WORDARRAY[k], size);
    line[lineend[k] + size] = ' ';
    lineend[k + 1] = static_cast<uint32_t>(lineend[k] + size + 1);
  }
  longestentry = prefix + 7 * static_cast<size_t>(n) + 1;

  const letterlayout layout = layoutletters(letters);
  packwords = layout.words <= 1 ? 1 : layout.words <= 2 ? 2 : layout.words <= 4 ? 4 : 7;
  switch (packwords) {
  case 1:
    preparewidth<1>(layout, letters, n);
    break;
  case 2:
    preparewidth<2>(layout, letters, n);
    break;
  case 4:
    preparewidth<4>(layout, letters, n);
    break;
  default:
    preparewidth<7>(layout, letters, n);
    break;
  }
  DEEPSTOPPED = false;
  pollcount = POLLEVERY;
  startbatch(longestentry);
  refreshoutputmode();
}

void finishdeep() { endbatch(); }

int32_t candidateposition(int16_t len, int32_t j) { return positions[len][j]; }

void placeword(int32_t id) { push(id, WORDARRAYINDEX); }

void emitanagram() { emit(WORDARRAYINDEX); }
