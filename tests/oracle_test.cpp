#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "search/search.h"
#include "settings/settings.h"
#include "tests/support.h"
#include "threads/threads.h"

// The search against a plain enumerator that knows nothing of range
// tables or start points: every multiset of candidates (by index, so a
// word stored twice counts twice) that uses up the phrase, within the
// word-count and interesting bounds.

namespace {

struct dictword {
  std::string text;
  bool marked;
};

// Loads the phrase and keeps the words that fit it within the length
// limits, per length in the given order, as the loader does; then narrows
// the limits and sets the bounds as the driver does.
void load(std::string &phrase, const std::vector<dictword> &words) {
  setphrase(phrase.data());
  setupwordstack();
  const bool bitmaps = INTERESTING != 0 || FLAG_INTERESTING != 0;
  for (int16_t len = 1; len <= longest_word; len++) {
    if (len > STRINGLEN || len < MIN_WORD_LEN || len > MAX_WORD_LEN) {
      continue;
    }
    std::vector<const dictword *> mine;
    for (const dictword &w : words) {
      if (w.text.size() == static_cast<size_t>(len) && testword(w.text.c_str(), 0) == 1) {
        mine.push_back(&w);
      }
    }
    if (mine.empty()) {
      continue;
    }
    const size_t n = mine.size();
    COUNTS[len] = static_cast<int32_t>(n);
    WORDS[len] = static_cast<char *>(std::calloc(n + 1, static_cast<size_t>(len) + 1));
    if (bitmaps) {
      INTERESTINGS[len] = static_cast<uint8_t *>(std::calloc(n / 8 + 1, 1));
    }
    for (size_t j = 0; j < n; j++) {
      std::memcpy(WORDS[len] + j * static_cast<size_t>(len + 1), mine[j]->text.c_str(),
                  static_cast<size_t>(len));
      if (bitmaps && mine[j]->marked) {
        INTERESTINGS[len][j / 8] = static_cast<uint8_t>(INTERESTINGS[len][j / 8] | masks[j % 8]);
      }
    }
  }
  narrowlengths();
  derivewordbounds();
}

struct candidate {
  const char *text;
  bool marked;
};

struct enumerator {
  std::vector<candidate> all; // in search order: longest first, then by index
  std::array<int, 26> left{};
  int remaining = 0;
  std::vector<const candidate *> chosen;
  std::vector<std::string> lines;

  bool fits(const char *w) const {
    std::array<int, 26> need{};
    for (const char *p = w; *p != '\0'; p++) {
      if (++need[static_cast<size_t>(*p - 'A')] > left[static_cast<size_t>(*p - 'A')]) {
        return false;
      }
    }
    return true;
  }

  void take(const char *w, int sign) {
    for (const char *p = w; *p != '\0'; p++) {
      left[static_cast<size_t>(*p - 'A')] -= sign;
      remaining -= sign;
    }
  }

  void walk(size_t from) {
    const int n = static_cast<int>(chosen.size());
    if (remaining == 0) {
      const long interesting =
          std::count_if(chosen.begin(), chosen.end(), [](const candidate *c) { return c->marked; });
      if (n >= MIN_WORDS && n <= MAX_WORDS && interesting >= INTERESTING) {
        std::string line;
        for (const candidate *c : chosen) {
          line += std::string(c->text) + " ";
        }
        lines.push_back(line);
      }
      return;
    }
    // No word is longer than six letters: the words still allowed cannot
    // take more than six letters each.
    if (n >= MAX_WORDS || remaining > 6 * (MAX_WORDS - n)) {
      return;
    }
    for (size_t q = from; q < all.size(); q++) {
      if (fits(all[q].text)) {
        take(all[q].text, 1);
        chosen.push_back(&all[q]);
        walk(NO_DUPES != 0 ? q + 1 : q);
        chosen.pop_back();
        take(all[q].text, -1);
      }
    }
  }
};

// Every anagram line the store allows, in search order.
std::vector<std::string> bruteforce(const std::string &phrase) {
  enumerator e;
  for (int16_t len = MAX_WORD_LEN; len >= MIN_WORD_LEN && len >= 1; len--) {
    for (int32_t j = 0; j < COUNTS[len]; j++) {
      e.all.push_back({WORDS[len] + j * (len + 1), candidateinteresting(len, j) != 0});
    }
  }
  for (const char c : phrase) {
    e.left[static_cast<size_t>(c - 'A')]++;
  }
  e.remaining = static_cast<int>(phrase.size());
  e.walk(0);
  return e.lines;
}

std::vector<std::string> splitlines(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Each line as its words sorted, and the lines sorted: the anagrams as a
// multiset of multisets, whatever order they came in.
std::vector<std::string> asmultisets(const std::vector<std::string> &lines) {
  std::vector<std::string> sets;
  for (const std::string &line : lines) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
      words.push_back(w);
    }
    std::sort(words.begin(), words.end());
    std::string s;
    for (const std::string &w : words) {
      s += w + " ";
    }
    sets.push_back(s);
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

// Runs the driver's sequence on the loaded state and checks the anagrams
// against the enumerator.
void checksearch(const std::string &phrase) {
  const std::vector<std::string> expected = bruteforce(phrase);
  const captured r = capture([] {
    int32_t index = 0;
    int16_t endlen = 0;
    computerangetable();
    computebegin(nullptr, &STARTLEN, &index, &endlen);
    anagrams(index, endlen);
  });
  if (r.code == 255) {
    // No split of the phrase into usable lengths: then no anagram either.
    EXPECT_NE(r.err.find("Sorry, too few candidate words"), std::string::npos) << visible(r.err);
    EXPECT_EQ(expected.size(), 0u);
    return;
  }
  ASSERT_EQ(r.code, -1) << visible(r.err);
  const std::vector<std::string> got = splitlines(r.out);
  EXPECT_EQ(asmultisets(got), asmultisets(expected));
  // The search order is a lexicographic one, which the enumerator follows.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(OUT_SO_FAR, static_cast<uint32_t>(got.size()));
}

class Oracle : public ::testing::Test {
protected:
  void SetUp() override { resetall(); }
  void TearDown() override { resetall(); }
};

// A number from lo to hi, and a string of lo to hi letters of `alphabet`,
// as the random rounds draw them.
int draw(std::mt19937 &rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

std::string drawletters(std::mt19937 &rng, const std::string &alphabet, int lo, int hi) {
  std::string s;
  for (int k = draw(rng, lo, hi); k > 0; k--) {
    s += alphabet[static_cast<size_t>(draw(rng, 0, static_cast<int>(alphabet.size()) - 1))];
  }
  return s;
}

TEST_F(Oracle, RandomDictionariesAndSettings) {
  std::mt19937 rng(4711);
  const std::string alphabet = "AEST";
  int withanagrams = 0;
  for (int round = 0; round < 400; round++) {
    resetall();
    const auto pick = [&](int lo, int hi) { return draw(rng, lo, hi); };
    const std::string phrase = drawletters(rng, alphabet, 3, 10);
    std::vector<dictword> words;
    for (int k = pick(1, 30); k > 0; k--) {
      const std::string w = drawletters(rng, alphabet, 1, 6);
      words.push_back({w, pick(0, 3) == 0});
      if (pick(0, 9) == 0) {
        words.push_back(words.back()); // a word stored twice
      }
    }
    NO_DUPES = static_cast<int16_t>(pick(0, 1));
    MIN_WORD_LEN = static_cast<int16_t>(pick(0, 2) == 0 ? pick(2, 3) : 1);
    MAX_WORD_LEN = static_cast<int16_t>(pick(0, 3) == 0 ? pick(MIN_WORD_LEN, 5) : 6);
    MAX_WORDS = static_cast<int16_t>(pick(0, 2) == 0 ? pick(1, 4) : -1);
    MIN_WORDS = static_cast<int16_t>(pick(0, 3) == 0 ? pick(1, 3) : -1);
    INTERESTING = static_cast<int16_t>(pick(0, 4) == 0 ? pick(1, 2) : 0);
    std::ostringstream trace;
    trace << "round " << round << " phrase " << phrase << " words";
    for (const dictword &w : words) {
      trace << " " << (w.marked ? "*" : "") << w.text;
    }
    trace << " -d" << NO_DUPES << " -m" << MIN_WORD_LEN << " -a" << MAX_WORD_LEN << " -w" << MIN_WORDS
          << " -x" << MAX_WORDS << " -i" << INTERESTING;
    SCOPED_TRACE(trace.str());
    std::string upper = phrase;
    load(upper, words);
    checksearch(phrase);
    withanagrams += OUT_SO_FAR > 0 ? 1 : 0;
  }
  // The rounds must exercise the search, not only its dead ends.
  EXPECT_GT(withanagrams, 100);
}

// The lines of `lines` whose words hold every word of `given`, each as
// often as it is there.
std::vector<std::string> holding(const std::vector<std::string> &lines, const std::vector<std::string> &given) {
  std::vector<std::string> kept;
  for (const std::string &line : lines) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
      words.push_back(w);
    }
    bool all = true;
    for (const std::string &g : given) {
      const auto found = std::find(words.begin(), words.end(), g);
      all = all && found != words.end();
      if (found != words.end()) {
        words.erase(found);
      }
    }
    if (all) {
      kept.push_back(line);
    }
  }
  return kept;
}

// The whole program with -u, in this process, against the enumerator's
// anagrams of the whole phrase that hold the given words.
TEST_F(Oracle, GivenWordsAgreeWithTheEnumerator) {
  std::mt19937 rng(1213);
  const std::string alphabet = "AEST";
  int withanagrams = 0;
  for (int round = 0; round < 600; round++) {
    const auto pick = [&](int lo, int hi) { return draw(rng, lo, hi); };
    const std::string phrase = drawletters(rng, alphabet, 4, 12);
    // Some words longer than six letters, which -a mostly lets in.
    std::vector<dictword> words;
    for (int k = pick(3, 30); k > 0; k--) {
      const std::string w = pick(0, 4) == 0 ? drawletters(rng, alphabet, 7, 10) : drawletters(rng, alphabet, 1, 6);
      words.push_back({w, pick(0, 3) == 0});
    }
    const int16_t nodupes = static_cast<int16_t>(pick(0, 1));
    const int16_t minlen = static_cast<int16_t>(pick(0, 2) == 0 ? 2 : 1);
    const int16_t maxlen = static_cast<int16_t>(pick(0, 3) == 0 ? pick(minlen + 1, 5) : pick(0, 2) == 0 ? 6 : 12);
    const int16_t minwords = static_cast<int16_t>(pick(0, 3) == 0 ? pick(1, 3) : -1);
    const int16_t maxwords = static_cast<int16_t>(pick(0, 2) == 0 ? pick(minwords > 2 ? minwords : 2, 4) : -1);
    const int16_t interesting = static_cast<int16_t>(pick(0, 4) == 0 ? pick(1, 2) : 0);
    resetall();
    NO_DUPES = nodupes;
    MIN_WORD_LEN = minlen;
    MAX_WORD_LEN = maxlen;
    MAX_WORDS = maxwords;
    MIN_WORDS = minwords;
    INTERESTING = interesting;
    std::string upper = phrase;
    load(upper, words);
    const std::vector<std::string> all = bruteforce(phrase);
    // The given words: mostly words of one of the anagrams, else any word
    // of the dictionary; only words it holds once and that fit together.
    std::vector<std::string> drawn;
    if (!all.empty() && pick(0, 3) != 0) {
      std::istringstream in(all[static_cast<size_t>(pick(0, static_cast<int>(all.size()) - 1))]);
      for (std::string w; in >> w;) {
        if (pick(0, 1) == 0) {
          drawn.push_back(w);
        }
      }
    }
    if (drawn.empty()) {
      drawn.push_back(words[static_cast<size_t>(pick(0, static_cast<int>(words.size()) - 1))].text);
    }
    std::vector<std::string> given;
    int left[26] = {};
    for (const char c : phrase) {
      left[c - 'A']++;
    }
    for (const std::string &d : drawn) {
      const auto copies = std::count_if(words.begin(), words.end(), [&](const dictword &v) { return v.text == d; });
      int need[26] = {};
      bool fits = copies == 1 && static_cast<int16_t>(d.size()) >= minlen && static_cast<int16_t>(d.size()) <= maxlen &&
                  !(nodupes != 0 && std::find(given.begin(), given.end(), d) != given.end());
      for (const char c : d) {
        fits = fits && ++need[c - 'A'] <= left[c - 'A'];
      }
      if (fits) {
        given.push_back(d);
        for (const char c : d) {
          left[c - 'A']--;
        }
      }
    }
    if (given.empty()) {
      continue;
    }
    const std::vector<std::string> expected = holding(all, given);
    std::vector<std::string> args = {"wordloom", "-m" + std::to_string(minlen), "-a" + std::to_string(maxlen)};
    if (nodupes != 0) {
      args.push_back("-d");
    }
    if (maxwords > 0) {
      args.push_back("-x" + std::to_string(maxwords));
    }
    if (minwords > 0) {
      args.push_back("-w" + std::to_string(minwords));
    }
    if (interesting > 0) {
      args.push_back("-i" + std::to_string(interesting));
    }
    for (const std::string &g : given) {
      args.push_back("-u" + g);
    }
    std::ostringstream trace;
    trace << "round " << round << " phrase " << phrase << " words";
    for (const dictword &w : words) {
      trace << " " << (w.marked ? "*" : "") << w.text;
    }
    for (size_t k = 1; k < args.size(); k++) {
      trace << " " << args[k];
    }
    SCOPED_TRACE(trace.str());
    // Each length's words in the order drawn, which is the search order;
    // a longer length without words has no file.
    tempdir dir;
    for (int16_t len = 1; len <= longest_word; len++) {
      std::vector<std::string> mine;
      for (const dictword &w : words) {
        if (w.text.size() == static_cast<size_t>(len)) {
          mine.push_back((w.marked ? "*" : "") + w.text);
        }
      }
      if (len <= short_words || !mine.empty()) {
        writewords(dir.path, len, mine);
      }
    }
    args.push_back("-r" + dir.path);
    args.push_back(phrase);
    resetall();
    std::vector<char *> argv;
    for (std::string &a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const captured r = capture([&] {
      preparerun(static_cast<int>(args.size()), argv.data());
      runsearch(without_keyboard);
      finishrun();
    });
    if (r.code == 255) {
      // The letters the given words leave cannot be used up at all.
      EXPECT_NE(r.err.find("Sorry, too few candidate words found"), std::string::npos) << visible(r.err);
      EXPECT_EQ(expected.size(), 0u);
      continue;
    }
    EXPECT_EQ(r.code, 0) << visible(r.err);
    EXPECT_EQ(splitlines(r.out), expected);
    withanagrams += expected.empty() ? 0 : 1;
  }
  // Many rounds must find anagrams, or the comparison says little.
  EXPECT_GT(withanagrams, 100);
}

TEST_F(Oracle, LengthTestEndsTheRunOnlyWhenNoAnagramCanExist) {
  // Every word of one to six letters over A and B, so that a phrase of
  // those letters is a word of its own whenever its length is allowed.
  std::vector<dictword> words;
  for (int len = 1; len <= 6; len++) {
    for (int bits = 0; bits < (1 << len); bits++) {
      std::string w;
      for (int k = 0; k < len; k++) {
        w += (bits >> k & 1) != 0 ? 'B' : 'A';
      }
      words.push_back({w, false});
    }
  }
  const std::string letters = "ABBABAABBAAB";
  int ended = 0;
  int onewordonly = 0;
  // Around the boundary: phrases from one letter under the minimum to
  // twice the minimum, under every maximum from the minimum up.
  for (int16_t minlen = 1; minlen <= 6; minlen++) {
    for (int16_t maxlen = minlen; maxlen <= 6; maxlen++) {
      for (int n = minlen > 1 ? minlen - 1 : 1; n <= 2 * minlen; n++) {
        const std::string phrase = letters.substr(0, static_cast<size_t>(n));
        SCOPED_TRACE("-m" + std::to_string(minlen) + " -a" + std::to_string(maxlen) + " " + phrase);
        resetall();
        MIN_WORD_LEN = minlen;
        MAX_WORD_LEN = maxlen;
        std::string upper = phrase;
        setphrase(upper.data());
        const captured test = capture(lengthtest);
        load(upper, words);
        const std::vector<std::string> expected = bruteforce(phrase);
        if (test.code != -1) {
          EXPECT_EQ(test.code, 255);
          EXPECT_EQ(test.err, "Sorry, the minimum word length is too restrictive to find any anagrams.\n");
          EXPECT_EQ(expected.size(), 0u);
          ended++;
          continue;
        }
        EXPECT_EQ(test.err, "");
        onewordonly += n < 2 * minlen && !expected.empty() ? 1 : 0;
        checksearch(phrase);
      }
    }
  }
  // Both ways out of the test must occur, and the one-word anagrams that
  // only the whole phrase can make.
  EXPECT_GT(ended, 10);
  EXPECT_GT(onewordonly, 10);
}

// The shipped English word lists, read with the word-file reader.
std::vector<dictword> englishwords() {
  std::vector<dictword> words;
  for (int16_t len = 1; len <= 6; len++) {
    const std::string name = std::string(WORDLOOM_SOURCE_DIR) + "/data/english/" + std::to_string(len) + ".cmp";
    WORDFILE = std::fopen(name.c_str(), "rb");
    if (WORDFILE == nullptr) {
      ADD_FAILURE() << "cannot open " << name;
      return words;
    }
    in_index = 0;
    char buf[8] = {};
    buf[len] = '\0';
    EXPECT_EQ(readheader(), 1) << name;
    int16_t marked = 0;
    while (readwordfrom(buf, len, &marked) != 0) {
      words.push_back({buf, marked != 0});
    }
    std::fclose(WORDFILE);
    WORDFILE = nullptr;
  }
  return words;
}

TEST_F(Oracle, EnglishDictionary) {
  const std::vector<dictword> words = englishwords();
  ASSERT_GT(words.size(), 1000u);
  // Each phrase has about two hundred candidates and hundreds of anagrams,
  // and each setting changes which of them come out.
  // The long phrases, under the word limits they are asked with, leave out
  // the shorter words, which the enumerator would try at every level.
  struct realcase {
    const char *phrase;
    int16_t nodupes;
    int16_t maxwords;
    int16_t minlen;
    int16_t minwords;
    int16_t interesting;
  };
  const realcase cases[] = {
      {"TEASPOONS", 0, -1, 1, -1, 0},
      {"TEASPOONS", 1, -1, 1, -1, 0},
      {"TEASPOONS", 0, 3, 1, -1, 0},
      {"MEASURING", 0, -1, 3, -1, 0},
      {"MEASURING", 1, 4, 1, 3, 0},
      {"PARLIAMENT", 0, 3, 1, -1, 2},
      {"STATIONERY", 0, 5, 1, 4, 3},
      {"ALLTHATGLITTERSISNOTGOLD", 0, 4, 6, -1, 0},
      {"ASTITCHINTIMESAVESNINE", 1, 4, 5, 4, 2},
  };
  for (const realcase &c : cases) {
    SCOPED_TRACE(std::string(c.phrase) + " -d" + std::to_string(c.nodupes) + " -x" +
                 std::to_string(c.maxwords) + " -m" + std::to_string(c.minlen) + " -w" +
                 std::to_string(c.minwords) + " -i" + std::to_string(c.interesting));
    resetall();
    NO_DUPES = c.nodupes;
    MAX_WORDS = c.maxwords;
    MIN_WORD_LEN = c.minlen;
    MIN_WORDS = c.minwords;
    INTERESTING = c.interesting;
    std::string phrase = c.phrase;
    load(phrase, words);
    const int32_t candidates = COUNTS[1] + COUNTS[2] + COUNTS[3] + COUNTS[4] + COUNTS[5] + COUNTS[6];
    EXPECT_GT(candidates, 100);
    checksearch(c.phrase);
    EXPECT_GT(OUT_SO_FAR, 10u);
  }
}

} // namespace
