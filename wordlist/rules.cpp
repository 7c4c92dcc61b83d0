#include "wordlist/wordlist.h"

namespace {

// One decimal digit of a Roman numeral written with `one`, `five` and
// `ten` (I, V, X for the ones): nothing, or one of 1 to 9 in the usual
// form.  Advances `i` past it; the caller checks that the whole word was
// taken.
void romandigit(const std::string &w, size_t &i, char one, char five, char ten) {
  const auto at = [&](size_t k, char c) { return k < w.size() && w[k] == c; };
  if (at(i, one) && (at(i + 1, ten) || at(i + 1, five))) {
    i += 2; // 9 or 4
    return;
  }
  if (at(i, five)) {
    i++;
  }
  for (int n = 0; n < 3 && at(i, one); n++) {
    i++;
  }
}

} // namespace

bool isromannumeral(const std::string &word) {
  size_t i = 0;
  for (int n = 0; n < 4 && i < word.size() && word[i] == 'M'; n++) {
    i++;
  }
  romandigit(word, i, 'C', 'D', 'M');
  romandigit(word, i, 'X', 'L', 'C');
  romandigit(word, i, 'I', 'V', 'X');
  return !word.empty() && i == word.size();
}

void applyrules(const wordrules &rules, wordcollection &c) {
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    auto &words = c.words[len];
    for (auto it = words.begin(); it != words.end();) {
      const std::string &w = it->first;
      int64_t *reason = nullptr;
      if (rules.onlysingles && len == 1 && rules.singles.find(w[0]) == std::string::npos) {
        reason = &c.singles;
      } else if (rules.needvowel && w.find_first_of("AEIOUY") == std::string::npos) {
        reason = &c.novowel;
      } else if (rules.nonumerals && isromannumeral(w) && rules.numeralwords.count(w) == 0) {
        reason = &c.numerals;
      }
      if (reason != nullptr) {
        ++*reason;
        it = words.erase(it);
      } else {
        ++it;
      }
    }
  }
}
