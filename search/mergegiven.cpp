// Putting the words given with -u back into each anagram: the words
// taken out of the phrase (TAKENOUT, dictionary.h) merged with those the
// search placed.
//
// The given words lie on the bottom of the word stack, in the search
// order, and the search places the rest of each anagram above them: the
// anagrams of the letters the given words leave, each in the search order
// too.  An entry merges the two into one sequence in the search order, as
// the run without -u would have built that set of words.
//
// The entries then come out in the order of that run as well.  The search
// writes its sets in the lexicographic order of their sequences.  Between
// two sets of words that use up the same letters, that order is decided at
// the first word, in the search order, that one of them holds more often
// than the other: neither sequence can be a beginning of the other, since
// both use up all the letters and every word takes at least one.  Adding
// the same given words to both changes no such count difference, so two
// rests and the two anagrams made of them compare alike.
#include "search/deep.h"

#include <cstdlib>
#include <cstring>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "settings/settings.h"

static int16_t *order = nullptr;       // stack slots in the order of the entry
static int16_t *flags = nullptr;       // the interesting flags of the words of the entry
static char *text = nullptr;           // the text of its words
static uint32_t *ends = nullptr;       // the bytes the text of its first k words takes

void preparegiven(size_t longest) {
  std::free(order);
  std::free(flags);
  std::free(text);
  std::free(ends);
  const size_t slots = STRINGLEN > 0 ? static_cast<size_t>(STRINGLEN) : 1;
  order = allocate<int16_t>(slots);
  flags = allocate<int16_t>(slots);
  text = allocate<char>(longest);
  ends = allocate<uint32_t>(slots + 1);
}

// The stack slots of the `depth` words on the stack in the search order:
// the given words in slots 0 to TAKENOUTCOUNT - 1, the words the search
// placed above them, each of which stands in the candidate store.
static void mergeorder(const anagram &a) {
  const int depth = a.n;
  int16_t g = 0;
  int out = 0;
  for (int k = TAKENOUTCOUNT; k < depth; k++) {
    const auto len = static_cast<int16_t>(a.ends[k + 1] - a.ends[k] - 1);
    const auto j = static_cast<int32_t>((a.words[k] - WORDS[len]) / (len + 1));
    while (g < TAKENOUTCOUNT && givenbefore(TAKENOUT[g], len, j)) {
      order[out++] = g++;
    }
    order[out++] = static_cast<int16_t>(k);
  }
  while (g < TAKENOUTCOUNT) {
    order[out++] = g++;
  }
}

void emitgiven(const anagram &a) {
  const int depth = a.n;
  mergeorder(a);
  ends[0] = 0;
  for (int m = 0; m < depth; m++) {
    const int k = order[m];
    const uint32_t size = a.ends[k + 1] - a.ends[k];
    std::memcpy(text + ends[m], a.text + a.ends[k], size);
    ends[m + 1] = ends[m] + size;
    flags[m] = a.flags[k];
  }
  writeanagram({depth, flags, text, ends});
}
