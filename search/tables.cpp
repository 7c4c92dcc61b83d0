// Building the tables of the levels below the outermost one, from the
// phrase state, the candidate store, the range table and the settings as
// they stand when the outermost level starts.
#include "search/deep.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "settings/settings.h"

// The tables of the run, the store of kept states and latest leads that
// every search thread shares, and the search thread of the outermost level.
static searchtables TABLES{};
static sharedstore STORE{};
static searchthread OWN{};

const searchtables &sharedtables() { return TABLES; }

searchthread &ownthread() { return OWN; }

// Eight megabytes of lists hold every open level of the benchmark phrases
// many times over; half a million choices (eight megabytes) and states of
// up to nine letters keep them below 18 MB in all, while nearly every
// anagram comes from a kept state.  In a plain run without limits the
// lines of the kept states take up to 32 MB more, and the table of where
// each choice's lines start 4 bytes a choice.
size_t DEEPLISTBYTES = size_t{8} << 20;
size_t DEEPCHOICES = size_t{1} << 19;
int DEEPKEEPLETTERS = 9;
size_t DEEPTEXTBYTES = size_t{32} << 20;

// Slots of the tables of latest leads and of kept states, at most: 2^16
// slots make a table of 1 MiB at one packed word (16-byte slots) and of
// 4 MiB at seven (64-byte slots), of which only the pages touched take
// memory.  A small search gets small tables of latest leads, which cost
// it nothing to set up; the table of kept states has from the start the
// size that every state its phrase can have needs, within this, so that it
// never moves while other threads read it, since a phrase of few
// candidates may still reach many sets of few letters.
static constexpr int table_bits = 16;
size_t DEEPSTATESLOTS = size_t{1} << table_bits;

// A thread's room for the holders of its open levels' rarest letters:
// level_holders for each of dozens of levels open at once.  A level that
// finds no room left does without them.
size_t DEEPHOLDERS = 4096;

void outofmemory() {
  std::fputs("\nanagrams(): malloc() failed.\n", stderr);
  endprocess(exit_fault);
}

void *allocatebytes(size_t n) {
  void *const p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) {
    outofmemory();
  }
  return p;
}

bool usablelength(int len) {
  return len >= 1 && len <= longest_word && len >= MIN_WORD_LEN && len <= MAX_WORD_LEN && COUNTS[len] != 0;
}

// The usable words by their letters, for the completions of one word.
template <int W> static void prepareclasses(widthtables<W> &s, int32_t total) {
  size_t slots = 16;
  while (slots < 2 * static_cast<size_t>(total)) {
    slots *= 2;
  }
  s.classes = static_cast<classslot<W> *>(std::calloc(slots, sizeof(classslot<W>)));
  if (s.classes == nullptr) {
    return;
  }
  s.classmask = slots - 1;
  for (int32_t id = 0; id < total; id++) {
    const entry<W> &e = s.all[id];
    if (!usablelength(e.len)) {
      continue;
    }
    counts<W> key = e.v;
    for (int k = 0; k < W; k++) {
      key.w[k] |= s.guards.w[k];
    }
    size_t k = slotof(key);
    while (s.classes[k & s.classmask].key.w[0] != 0 && !same(s.classes[k & s.classmask].key, key)) {
      k++;
    }
    classslot<W> &slot = s.classes[k & s.classmask];
    if (slot.key.w[0] == 0) {
      slot.key = key;
      slot.latestinteresting = no_lead;
    }
    // Positions rise, so the last word of a set of letters is its latest.
    slot.latest = id;
    if (e.interesting != 0) {
      slot.latestinteresting = id;
    }
  }
}

// Frees the tables of packed width W of the run before.  Those of a width
// never built are left alone: clearing them would only bring in pages of
// zeros.
template <int W> static void releasewidth(widthtables<W> &s) {
  if (s.all == nullptr) {
    return;
  }
  std::free(s.all);
  std::free(s.classes);
  std::free(s.classlist);
  for (int c = 0; c < 26; c++) {
    std::free(s.holding[c]);
    std::free(s.holdingbits[c]);
  }
  s = widthtables<W>{};
}

// The most states a phrase can keep: the sets of keepletters letters or
// fewer that its letters hold, whatever words take the rest.  Counted up
// to far more than any table holds.
static size_t possiblestates(const int16_t letters[26], int keepletters) {
  constexpr size_t enough = size_t{1} << 40;
  // sets[m]: the sets of m letters among the letters counted so far.
  size_t sets[256] = {1};
  for (int c = 0; c < 26; c++) {
    for (int m = keepletters; m >= 1; m--) {
      for (int j = 1; j <= letters[c] && j <= m; j++) {
        sets[m] = sets[m] + sets[m - j] < enough ? sets[m] + sets[m - j] : enough;
      }
    }
  }
  size_t all = 0;
  for (int m = 1; m <= keepletters; m++) {
    all = all + sets[m] < enough ? all + sets[m] : enough;
  }
  return all;
}

// The shared tables of packed width W.
template <int W>
static void preparewidth(widthtables<W> &s, const letterlayout &layout, const int16_t letters[26], int n) {
  const searchtables &d = TABLES;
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
  const int32_t total = d.total;
  s.all = allocate<entry<W>>(static_cast<size_t>(total));
  for (int16_t len = longest_word; len >= 1; len--) {
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const int32_t id = d.positions[len][j];
      if (id >= 0) {
        entry<W> &e = s.all[id];
        packword<W>(layout, letters, d.texts[id], &e.v);
        e.id = id;
        e.len = static_cast<uint16_t>(len);
        e.interesting = d.flags[id] != 0 ? 1 : 0;
      }
    }
  }
  // Each level's list is at most as long as the whole list, and there are
  // at most as many levels as words in an anagram.
  const int32_t levels = MAX_WORDS < n ? MAX_WORDS : n;
  const size_t wanted = static_cast<size_t>(total) * static_cast<size_t>(levels > 0 ? levels : 1);
  const size_t budget = DEEPLISTBYTES / sizeof(entry<W>);
  s.arenaroom = wanted < budget ? wanted : budget;
  // The words that hold each letter, for the latest leads.
  for (int c = 0; c < 26; c++) {
    s.holders[c] = 0;
  }
  for (int32_t id = 0; id < total; id++) {
    if (usablelength(s.all[id].len)) {
      for (uint32_t m = d.wordletters[id]; m != 0; m &= m - 1) {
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
    for (uint32_t m = d.wordletters[id]; m != 0; m &= m - 1) {
      const int c = std::countr_zero(m);
      const int32_t k = filled[c]++;
      s.holding[c][k] = s.all[id];
      uint64_t *const block = s.holdingbits[c] + static_cast<size_t>(k / 64) * 26;
      for (uint32_t y = d.wordletters[id]; y != 0; y &= y - 1) {
        block[std::countr_zero(y)] |= uint64_t{1} << (k % 64);
      }
    }
  }
  for (int c = 0; c < 26; c++) {
    int32_t k = 0;
    for (int len = 0; len <= longest_word + 1; len++) {
      while (k < s.holders[c] && s.holding[c][k].len < len) {
        k++;
      }
      s.shorter[c][len] = k;
    }
  }
  if (d.limited) {
    prepareclasses<W>(s, total);
    prepareclasslist<W>(s);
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
      s.guardof[c].w[f.word] = uint64_t{1} << (f.shift + f.width - 1);
    }
  }
  // calloc() leaves every slot empty (an all-zero key, which letters left
  // never are: their guards are set) and costs no memory until it is used.
  // Sixteen slots a candidate is plenty for the phrases of every size.
  int bits = 4;
  while (bits < table_bits && (int32_t{1} << (bits - 4)) < total) {
    bits++;
  }
  s.slots = size_t{1} << bits;
  // A power of two, at least the size of a table of latest leads, and no
  // bigger than every state the phrase can have needs: each slot of a
  // bigger one would only be one more page to fault in and more cache
  // misses.  An eighth more leaves room for the copies that threads
  // building the same state at once each count; the table is at most
  // half full.
  const size_t states = possiblestates(letters, TABLES.keepletters);
  const size_t needed = states + states / 8;
  s.statelimit = s.slots;
  while (s.statelimit < DEEPSTATESLOTS && s.statelimit / 2 < needed) {
    s.statelimit *= 2;
  }
}

// The shared store's tables of packed width W, empty, of the sizes the
// shared tables give.  Without a table of kept states a search only works
// more; false when the store of kept states cannot be had.
template <int W> static bool preparestore(sharedstore &store, const searchtables &d) {
  const widthtables<W> &s = d.width<W>();
  widthstore<W> &o = store.width<W>();
  o.states = static_cast<stateslot<W> *>(std::calloc(s.statelimit, sizeof(stateslot<W>)));
  o.statemask = s.statelimit - 1;
  store.twowords.wait = twowordswait<W>(s);
  return preparekept(store.kept, d.limited, s.statelimit);
}

// Frees the shared store of the run before.
static void releasestore(sharedstore &store) {
  const auto release = [](auto &o) {
    std::free(o.states);
    o = {};
  };
  release(store.width1);
  release(store.width2);
  release(store.width4);
  release(store.width7);
  releasekept(store.kept);
  twowordshare &f = store.twowords;
  releasetwowords(store, f.latest);
  f.asked = 0;
  f.wait = 0;
  f.building = 0;
  f.givenup = 0;
}

// A search thread's own tables of packed width W, empty, of the sizes the
// shared ones give: the lists of its open levels, its latest leads, the
// holders of its walked levels and the room to build kept states.
// Without room for lists every level walks its parent's list instead,
// and without a table of latest leads or room for holders a search only
// works more; false when the room to build kept states cannot be had.
template <int W> static bool prepareown(searchthread &t) {
  const widthtables<W> &s = t.tables->width<W>();
  widthown<W> &o = t.own<W>();
  o.arenaroom = s.arenaroom;
  o.arena = static_cast<entry<W> *>(std::malloc(o.arenaroom * sizeof(entry<W>) + 1));
  if (o.arena == nullptr) {
    o.arenaroom = 0;
  }
  o.arenaused = 0;
  o.leads = static_cast<leadslot<W> *>(std::calloc(s.slots, sizeof(leadslot<W>)));
  o.leadmask = s.slots - 1;
  // The filter of two-word sums comes from the store, once it is built.
  o.twowordsheld = nullptr;
  o.heldroom = DEEPHOLDERS;
  o.held = static_cast<leadholder<W> *>(std::malloc(o.heldroom * sizeof(leadholder<W>) + 1));
  if (o.held == nullptr) {
    o.heldroom = 0;
  }
  o.heldused = 0;
  o.twowords = nullptr;
  o.twowordsmask = 0;
  o.twowordswait = 0;
  o.twowordsizes = 0;
  o.twowordsasked = 0;
  return preparekeptown(t.kept, o.arenaroom);
}

// Frees a search thread's own tables of every packed width.
static void releaseown(searchthread &t) {
  const auto release = [&](auto &o) {
    std::free(o.arena);
    std::free(o.leads);
    if (t.store != nullptr) {
      releasetwowords(*t.store, o.twowordsheld);
    }
    std::free(o.held);
    o = {};
  };
  release(t.own1);
  release(t.own2);
  release(t.own4);
  release(t.own7);
  releasekeptown(t.kept);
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

// Positions in the search order, and per position the word as the output
// line and the stack want it.
static void preparepositions(const int16_t letters[26]) {
  searchtables &d = TABLES;
  // Longer words first, then by index.
  d.total = 0;
  for (int16_t len = longest_word; len >= 1; len--) {
    std::free(d.positions[len]);
    d.positions[len] = allocate<int32_t>(static_cast<size_t>(COUNTS[len]));
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      d.positions[len][j] = fitsphrase(WORDS[len] + static_cast<size_t>(j) * slot, letters) ? d.total++ : -1;
    }
  }
  // Longer words come first, so the words of len letters or fewer follow
  // all the longer ones.
  for (int len = longest_word, longer = 0; len >= 0; len--) {
    d.shortstart[len] = longer;
    for (int32_t j = 0; len >= 1 && j < COUNTS[len]; j++) {
      longer += d.positions[len][j] >= 0 ? 1 : 0;
    }
  }
  std::free(d.text8);
  std::free(d.textlen);
  std::free(d.texts);
  std::free(d.flags);
  std::free(d.wordletters);
  std::free(d.letterbits);
  const size_t total = static_cast<size_t>(d.total);
  d.wordletters = allocate<uint32_t>(total);
  const size_t blocks = (total + 63) / 64;
  d.letterbits = allocate<uint64_t>(blocks * 26);
  std::memset(d.letterbits, 0, blocks * 26 * sizeof(uint64_t));
  d.text8 = allocate<uint64_t>(total);
  d.textlen = allocate<uint8_t>(total);
  d.texts = allocate<const char *>(total);
  d.flags = allocate<int16_t>(total);
  for (int16_t len = longest_word; len >= 1; len--) {
    const size_t slot = static_cast<size_t>(len) + 1;
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      const int32_t id = d.positions[len][j];
      if (id < 0) {
        continue;
      }
      const char *const w = WORDS[len] + static_cast<size_t>(j) * slot;
      const size_t size = std::strlen(w);
      // Its text in an entry; of a longer word the first eight letters,
      // and push() copies the rest from the store.
      char text[longest_word + 1];
      putword(text, w, size);
      char padded[sizeof d.text8[id]] = {};
      std::memcpy(padded, text, wordbytes(size) < sizeof padded ? wordbytes(size) : sizeof padded);
      std::memcpy(&d.text8[id], padded, sizeof padded);
      d.textlen[id] = static_cast<uint8_t>(wordbytes(size));
      d.texts[id] = w;
      d.flags[id] = candidateinteresting(len, j);
      d.wordletters[id] = 0;
      for (size_t k = 0; k < size; k++) {
        d.wordletters[id] |= uint32_t{1} << (w[k] - 'A');
        d.letterbits[static_cast<size_t>(id / 64) * 26 + static_cast<size_t>(w[k] - 'A')] |= uint64_t{1} << (id % 64);
      }
    }
  }
}

// The range table as the levels below read it: the entry for the next word
// after one of length len, and which lengths can lead.
static void preparelengths(int n) {
  searchtables &d = TABLES;
  std::free(d.after);
  std::free(d.leaders);
  d.after = allocate<rangeentry>(static_cast<size_t>(n + 1) * after_width);
  d.leaders = allocate<uint32_t>(static_cast<size_t>(n + 1));
  for (int m = 0; m <= n; m++) {
    d.leaders[m] = 0;
    for (int len = 0; len <= longest_word; len++) {
      const int cap = m < len ? m : len;
      d.after[m * after_width + len] =
          m >= MIN_WORD_LEN && cap >= MIN_WORD_LEN && cap >= 1 ? rangeat(m, cap) : rangeentry{0, 0};
      // Only a usable length: above MAX_WORD_LEN the table repeats the
      // entry for MAX_WORD_LEN, which says nothing of longer words.
      if (usablelength(len) && len <= m && rangeat(m, len).max != 0) {
        d.leaders[m] |= uint32_t{1} << len;
      }
    }
  }
}

// The usable lengths and the word limits as the levels below read them.
static void preparebounds(int n) {
  searchtables &d = TABLES;
  d.shortest = 0;
  d.longest = 0;
  for (int len = 1; len <= longest_word; len++) {
    if (usablelength(len)) {
      d.shortest = d.shortest == 0 ? len : d.shortest;
      d.longest = len;
    }
  }
  // No usable length, no word below the outermost level: any divisor will do.
  const int shortest = d.shortest > 0 ? d.shortest : 1;
  std::free(d.wordsin);
  d.wordsin = allocate<int32_t>(static_cast<size_t>(n) + 1);
  for (int m = 0; m <= n; m++) {
    d.wordsin[m] = m / shortest;
  }
  d.limited = MAX_WORDS < WORDARRAYINDEX + d.wordsin[n] || MIN_WORDS > 1 || INTERESTING > 0;
  // The word counts of a kept state are kept in a byte each.
  d.keepletters = DEEPKEEPLETTERS < 255 ? DEEPKEEPLETTERS : 255;
}

// The output line of `t`, starting with any words already on its stack;
// returns the bytes of the longest entry it can hold.  Each word placed
// takes a letter at least, so there are at most n more.
static size_t prepareline(searchthread &t, int n) {
  size_t prefix = 0;
  for (int16_t k = 0; k < t.depth; k++) {
    prefix += wordbytes(std::strlen(t.words[k]));
  }
  const size_t depths = static_cast<size_t>(t.depth) + static_cast<size_t>(n) + 2;
  std::free(t.line);
  std::free(t.lineend);
  t.line = allocate<char>(prefix + 8 * depths);
  t.lineend = allocate<uint32_t>(depths);
  t.lineend[0] = 0;
  for (int16_t k = 0; k < t.depth; k++) {
    const char *const end = putword(t.line + t.lineend[k], t.words[k], std::strlen(t.words[k]));
    t.lineend[k + 1] = static_cast<uint32_t>(end - t.line);
  }
  return prefix + 7 * static_cast<size_t>(n) + 1;
}

searchthread &preparedeep() {
  int16_t letters[26];
  for (int c = 0; c < 26; c++) {
    letters[c] = HISTOGRAM['A' + c] > 0 ? HISTOGRAM['A' + c] : 0;
  }
  const int n = LETTERSLEFT > 0 ? LETTERSLEFT : 0;
  releaseown(OWN);
  releasestore(STORE);
  releasewidth(TABLES.width1);
  releasewidth(TABLES.width2);
  releasewidth(TABLES.width4);
  releasewidth(TABLES.width7);
  preparepositions(letters);
  preparelengths(n);
  preparebounds(n);
  searchthread &t = OWN;
  t.tables = &TABLES;
  t.store = &STORE;
  t.hooks = &ownhooks();
  t.part = nullptr;
  t.words = WORDARRAY;
  t.flags = INTERESTINGARRAY;
  t.depth = WORDARRAYINDEX;
  TABLES.longestentry = prepareline(t, n);
  const letterlayout layout = layoutletters(letters);
  TABLES.packwords = layout.words <= 1 ? 1 : layout.words <= 2 ? 2 : layout.words <= 4 ? 4 : 7;
  withwidth(TABLES, [&]<int W>() {
    preparewidth<W>(TABLES.width<W>(), layout, letters, n);
    if (!preparestore<W>(STORE, TABLES) || !prepareown<W>(t)) {
      outofmemory();
    }
  });
  t.stopped = false;
  t.dead = {};
  t.held = {};
  t.pollcount = poll_every;
  // The lines of kept states go out through appendjoined().
  startbatch(TABLES.longestentry + joined_slack);
  preparegiven(TABLES.longestentry);
  refreshoutputmode(t);
  return t;
}

void finishdeep() { endbatch(); }

int32_t candidateposition(int16_t len, int32_t j) { return TABLES.positions[len][j]; }

searchthread *newsearchthread(searchhooks *hooks) {
  searchthread *const t = new (std::nothrow) searchthread{};
  if (t == nullptr) {
    return nullptr;
  }
  t->tables = &TABLES;
  t->store = &STORE;
  t->hooks = hooks;
  // Each word placed takes a letter at least, and 8 bytes of the line.
  const size_t depths = static_cast<size_t>(LETTERSLEFT > 0 ? LETTERSLEFT : 0) + 2;
  t->line = static_cast<char *>(std::malloc(8 * depths));
  t->lineend = static_cast<uint32_t *>(std::malloc(depths * sizeof(uint32_t)));
  const size_t slots = static_cast<size_t>(STRINGLEN > 0 ? STRINGLEN : 1);
  t->words = static_cast<const char **>(std::malloc(slots * sizeof(const char *)));
  t->flags = static_cast<int16_t *>(std::malloc(slots * sizeof(int16_t)));
  t->depth = 0;
  t->fastout = false;
  t->pollcount = poll_every;
  t->stopped = false;
  if (t->line == nullptr || t->lineend == nullptr || t->words == nullptr || t->flags == nullptr ||
      !withwidth(TABLES, [&]<int W>() { return prepareown<W>(*t); })) {
    freesearchthread(t);
    return nullptr;
  }
  t->lineend[0] = 0;
  return t;
}

void freesearchthread(searchthread *t) {
  releaseown(*t);
  std::free(t->line);
  std::free(t->lineend);
  std::free(t->words);
  std::free(t->flags);
  delete t;
}
