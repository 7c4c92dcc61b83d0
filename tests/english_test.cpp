#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictionary/dictionary.h"
#include "tests/support.h"

namespace {

const std::string english_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/english";
const std::string british_dir = std::string(WORDLOOM_SOURCE_DIR) + "/data/british";

struct shippedfile {
  bool headerok = false;
  std::vector<wordentry> words;
};

// Reads a shipped word file the way the loader does.
shippedfile readshipped(const std::string &folder, int16_t len) {
  shippedfile f;
  const std::string name = folder + "/" + std::to_string(len) + ".cmp";
  WORDFILE = std::fopen(name.c_str(), "rb");
  if (WORDFILE == nullptr) {
    return f;
  }
  in_index = 0;
  char buf[longest_word + 1];
  std::memset(buf, '@', sizeof buf);
  buf[len] = '\0';
  f.headerok = readheader() == 1;
  int16_t marked = 0;
  while (f.headerok && readwordfrom(buf, len, &marked) != 0) {
    f.words.push_back({buf, marked != 0});
  }
  std::fclose(WORDFILE);
  WORDFILE = nullptr;
  return f;
}

} // namespace

// The loader holds one short length's candidates in one block of at most
// 65,535 bytes.  With every such file within that, no phrase, however
// long, can admit more candidates than fit.  The longer lengths have no
// limit; the list has words of up to 22 letters, and a file for each.
TEST(English, EveryLengthFitsTheLoadersBlock) {
  for (const std::string &folder : {english_dir, british_dir}) {
    for (int16_t len = 1; len <= longest_word; len++) {
      SCOPED_TRACE(folder + "/" + std::to_string(len) + ".cmp");
      const bool there = std::filesystem::exists(folder + "/" + std::to_string(len) + ".cmp");
      EXPECT_EQ(there, len <= 22);
      if (!there) {
        continue;
      }
      const shippedfile f = readshipped(folder, len);
      ASSERT_TRUE(f.headerok);
      if (len <= short_words) {
        EXPECT_LE(f.words.size(), static_cast<size_t>(store_block_limit / (len + 1) - 1));
      }
      EXPECT_GT(f.words.size(), 0u);
      for (size_t k = 0; k < f.words.size(); k++) {
        const std::string &w = f.words[k].word;
        ASSERT_EQ(w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << visible(w);
        if (k > 0) {
          ASSERT_LT(f.words[k - 1].word, w) << "not sorted, or a duplicate";
        }
      }
    }
  }
}

namespace {

// The two shipped dictionaries, by a word each spells its own way.
struct spelling {
  std::string folder;
  const char *spelt;    // a word in this spelling ...
  const char *notspelt; // ... and the same word in the other
  std::string scowlname;
};

const spelling spellings[] = {
    {english_dir, "COLOR", "COLOUR", "american"},
    {british_dir, "COLOUR", "COLOR", "british"},
};

} // namespace

TEST(English, HoldsOnlyRealWords) {
  const std::regex numeral("M{0,4}(CM|CD|D?C{0,3})(XC|XL|L?X{0,3})(IX|IV|V?I{0,3})");
  const std::set<std::string> wordsthatlooklikenumerals = {"I", "MI", "MIX", "XI"};
  for (const spelling &s : spellings) {
    SCOPED_TRACE(s.folder);
    std::set<std::string> all;
    std::set<std::string> marked;
    for (int16_t len = 1; len <= longest_word; len++) {
      for (const wordentry &e : readshipped(s.folder, len).words) {
        all.insert(e.word);
        if (e.marked) {
          marked.insert(e.word);
        }
        EXPECT_NE(e.word.find_first_of("AEIOUY"), std::string::npos) << e.word << " has no vowel";
        EXPECT_FALSE(std::regex_match(e.word, numeral) && wordsthatlooklikenumerals.count(e.word) == 0)
            << e.word << " is a Roman numeral";
      }
    }
    std::string singles;
    for (const std::string &w : all) {
      if (w.size() == 1) {
        singles += w;
      }
    }
    EXPECT_EQ(singles, "AIO");
    // Everyday words are there and marked; rarer ones are there unmarked;
    // an accented word is there with its accent folded.
    for (const char *w : {"DIRTY", "ROOM", "HOUSE", "CAFE", "MIX", "ELEPHANT", "DICTIONARY", s.spelt}) {
      EXPECT_EQ(marked.count(w), 1u) << w;
    }
    for (const char *w : {"ZYGOTE", "SPLASHIER", "ELECTROENCEPHALOGRAPHS", "SMORGASBORD"}) {
      EXPECT_EQ(all.count(w), 1u) << w;
      EXPECT_EQ(marked.count(w), 0u) << w;
    }
    // Abbreviations, which look like words in lower case, and the other
    // spelling are not.
    for (const char *w : {"YR", "YD", "MO", "HWY", "GOVT", "CONTD", "ETC", "INC", s.notspelt}) {
      EXPECT_EQ(all.count(w), 0u) << w;
    }
  }
}

// The committed files are what the build script makes from SCOWL's lists;
// a change to the encoder, the compiler, the lists read or the rules shows
// up here.
TEST(English, BuildScriptReproducesTheShippedFiles) {
  if (!std::filesystem::exists("/usr/share/dict/scowl/english-words.50")) {
    GTEST_SKIP() << "needs SCOWL's word lists, Debian's package scowl";
  }
  for (const spelling &s : spellings) {
    SCOPED_TRACE(s.folder);
    const tempdir t;
    const std::string command = std::string("sh '") + WORDLOOM_SOURCE_DIR + "/data/make-english.sh' -o '" + t.path +
                                "' -s " + s.scowlname + " '" + WORDLOOM_MKDICT + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::set<std::string> made;
    std::set<std::string> shipped;
    for (const auto &e : std::filesystem::directory_iterator(t.path)) {
      made.insert(e.path().filename().string());
    }
    for (const auto &e : std::filesystem::directory_iterator(s.folder)) {
      shipped.insert(e.path().filename().string());
    }
    EXPECT_EQ(made, shipped);
    for (const std::string &name : shipped) {
      EXPECT_TRUE(readtext(t.file(name)) == readtext(s.folder + "/" + name)) << name << " differs";
    }
  }
}

TEST(English, TheProgramFindsDirtyRoomInDormitory) {
  const tempdir t;
  const runresult r = runwordloom({"-r" + english_dir, "dormitory"}, t.path);
  EXPECT_EQ(r.status, 0) << visible(r.err);
  EXPECT_NE((std::string("\n") + r.out).find("\nDIRTY ROOM \n"), std::string::npos) << r.out;
  // Asked to use ROOM, it still finds it, and only anagrams with ROOM.
  const runresult u = runwordloom({"-r" + english_dir, "-uroom", "dormitory"}, t.path);
  EXPECT_EQ(u.status, 0) << visible(u.err);
  EXPECT_NE((std::string("\n") + u.out).find("\nDIRTY ROOM \n"), std::string::npos) << u.out;
  std::istringstream lines(u.out);
  size_t count = 0;
  for (std::string line; std::getline(lines, line); count++) {
    std::istringstream words(line);
    const std::vector<std::string> held{std::istream_iterator<std::string>(words), {}};
    EXPECT_NE(std::find(held.begin(), held.end(), "ROOM"), held.end()) << line;
  }
  EXPECT_GT(count, 1u);
}

// Words of more than six letters are there for -a; without it the run is
// the one of the six short files alone.
TEST(English, LongerWordsMakeAnagramsWithA) {
  const tempdir t;
  const runresult r = runwordloom({"-r" + english_dir, "-a20", "-x3", "williamshakespeare"}, t.path);
  EXPECT_EQ(r.status, 0) << visible(r.err);
  EXPECT_NE((std::string("\n") + r.out).find("\nSPLASHIER AWAKE MILE \n"), std::string::npos) << r.out;
  // The default -a6 reads 1.cmp to 6.cmp only: its every byte is that of
  // a folder that holds no more.
  const tempdir shortonly;
  for (int len = 1; len <= short_words; len++) {
    const std::string name = std::to_string(len) + ".cmp";
    std::filesystem::copy_file(english_dir + "/" + name, shortonly.file(name));
  }
  const std::vector<std::string> plain = {"-s3", "-x3", "williamshakespeare"};
  const runresult all = runwordloom(plain, english_dir);
  const runresult six = runwordloom(plain, shortonly.path);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, six.out);
  EXPECT_EQ(visible(all.err), visible(six.err));
  // With -a12 the longer words do count, and the short files alone still
  // make anagrams.
  const std::vector<std::string> longer = {"-a12", "-x3", "williamshakespeare"};
  const runresult longall = runwordloom(longer, english_dir);
  const runresult longsix = runwordloom(longer, shortonly.path);
  EXPECT_NE(longall.out, longsix.out);
  EXPECT_NE(longsix.out, "");
}

// Forty letters with every letter of the alphabet admit candidates of every
// length in large numbers; the loader must take them all.
TEST(English, ALongPhraseLoadsAtEveryLength) {
  const tempdir t;
  const runresult r = runwordloom({"-r" + english_dir, "-l", "etaoinshrdlucmfwypvbgkqjxzetaoinshrdlucm"}, t.path);
  EXPECT_EQ(r.status, 0) << visible(r.err);
  EXPECT_EQ(r.err.find("failed"), std::string::npos) << visible(r.err);
  EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 10000) << "too few candidates listed";
}
