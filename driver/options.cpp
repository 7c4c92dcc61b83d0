#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "settings/settings.h"
#include "version.h"

const char *const USAGESTRINGS[] = {
    "Usage: WORDLOOM [-option ...] <PhraseWithoutSpaces>\n",
    "\n",
    "  OPTION  MEANING\n",
    "  b<wrd>   Begin with word <wrd> (useful for restarting)\n",
    "  u<wrd>   Use word <wrd> in every anagram (may be given more than once)\n",
    "  d        Ignore anagrams which contain duplicate words\n",
    "  e        Echo anagrams to stderr (i.e. screen), too\n",
    "  s<n>     Set status level to <n> (0=off, 1=outermost word, 2=% done, 3=# out)\n",
    "  m<min>   Minimum word length = <min>\n",
    "  a<max>   Maximum word length = <max>\n",
    "  w<min>   Find anagrams which contain at least <min> words\n",
    "  x<max>   Find anagrams which contain no more than <max> words\n",
    "  fw<min>  Flag anagrams which contain at least <min> words\n",
    "  fx<max>  Flag anagrams which contain no more than <max> words\n",
    "  pn<nnn>  Format output into <nnn> columns\n",
    "  pw<nnn>  Columns will be <nnn> characters wide\n",
    "  pp<nnn>  Page is <nnn> characters wide\n",
    "  i<n>     Find anagrams which contain at least <n> interesting words\n",
    "  fi       Flag anagrams which contain interesting words\n",
    "  l        List the candidate words instead of anagrams\n",
    "  r<dir>   Read the word files from directory <dir>\n",
    "  j<n>     Search on <n> threads (-j alone: one per core)\n",
    "  --shard=<k>/<n>  Search only piece <k> of <n> of the leading words\n",
    nullptr,
};

static void writeusagetext(std::FILE *stream) {
  for (const char *const *line = USAGESTRINGS; *line != nullptr; line++) {
    std::fputs(*line, stream);
  }
}

void usage() {
  writeusagetext(stderr);
  endprocess(exit_fault);
}

// The end of a run that only answered a question on standard output: a
// failure to write the answer must not look like success.
[[noreturn]] static void endanswered() {
  std::fflush(stdout);
  checkoutput();
  endprocess(exit_ok);
}

void help() {
  writeusagetext(stdout);
  writeguide(stdout);
  endanswered();
}

void version() {
  std::printf("WORDLOOM %s\n", wordloom_version);
  endanswered();
}

static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int16_t optionnumber(const char *s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\v' || *s == '\f' || *s == '\r') {
    s++;
  }
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    s++;
  }
  // Unsigned, so that an overlong number wraps as a 32-bit value would
  // instead of being undefined.
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    value = value * 10u + static_cast<uint32_t>(*s - '0');
  }
  if (negative) {
    value = 0u - value;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

// A number option that must be positive.
static int16_t positive(const char *s) {
  const int16_t v = optionnumber(s);
  if (v <= 0) {
    usage();
  }
  return v;
}

// Adds a word to the -u list, which grows with each one.  Every word takes
// a letter of the phrase at least, and no phrase has more than 32,767.
static void addgivenword(char *word) {
  if (USE_WORD_COUNT == INT16_MAX) {
    usage();
  }
  char **const grown =
      static_cast<char **>(std::realloc(USE_WORDS, (static_cast<size_t>(USE_WORD_COUNT) + 1) * sizeof(char *)));
  if (grown == nullptr) {
    std::fputs("\nrealloc() failed for USE_WORDS.\n", stderr);
    endprocess(exit_fault);
  }
  USE_WORDS = grown;
  USE_WORDS[USE_WORD_COUNT] = word;
  USE_WORD_COUNT++;
}

// More worker threads than this would only take memory.
static constexpr int16_t max_threads = 256;

// A plain decimal number at *s, digits only, of at most `max`; *s is moved
// past the digits.  -1 when there are none or the value is larger: counts
// that other processes or the machine depend on are not guessed at, so
// they have none of optionnumber()'s leniency.
static int32_t plaindecimal(const char **s, int32_t max) {
  int32_t v = 0;
  const char *p = *s;
  if (*p < '0' || *p > '9') {
    return -1;
  }
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > max) {
      return -1;
    }
  }
  *s = p;
  return v;
}

// A count of 1 to 32767 at *s, which is moved past it; 0 when there is
// none or it is out of that range.
static int16_t shardnumber(const char **s) {
  const int32_t v = plaindecimal(s, 32767);
  return static_cast<int16_t>(v < 0 ? 0 : v);
}

// --shard=K/N: piece K of N, 1 <= K <= N.  Written exactly so: a piece of
// a run that several processes share must not be guessed at.
static void shardoption(const char *s) {
  const char *p = s;
  const int16_t k = shardnumber(&p);
  if (k == 0 || *p != '/') {
    usage();
  }
  p++;
  const int16_t n = shardnumber(&p);
  if (n == 0 || *p != '\0' || k > n) {
    usage();
  }
  SHARD_INDEX = k;
  SHARD_COUNT = n;
}

void dictoption(const char *name) {
  if (*name == '\0') {
    usage();
  }
  DICT_NAME = name;
}

// The long options that take a value, as the next argument or after "=".
static const char dict_option[] = "--dict";
static const char phrase_option[] = "--phrase";
static const char words_option[] = "--words";

// The value of `s` when it is `option` followed by "=" and the value, else null.
static const char *valueafter(const char *s, const char *option) {
  const size_t n = std::strlen(option);
  return std::strncmp(s, option, n) == 0 && s[n] == '=' ? s + n + 1 : nullptr;
}

int optionwidth(const char *s) {
  return std::strcmp(s, dict_option) == 0 || std::strcmp(s, phrase_option) == 0 || std::strcmp(s, words_option) == 0
             ? 2
             : 1;
}

bool isquietoption(const char *s) {
  return std::strcmp(s, "--quiet") == 0 || (s[0] == '-' && upper(s[1]) == 'Q');
}

void parsewithvalue(const char *s, char *value) {
  if (value == nullptr) {
    usage();
  }
  if (std::strcmp(s, dict_option) == 0) {
    dictoption(value);
  } else if (std::strcmp(s, phrase_option) == 0) {
    PHRASE_TEXT = value;
  } else {
    WORD_LIST = value;
  }
}

// The long options; false when `s` is none of them.
static bool parselong(const char *s) {
  // --help and --version are answered before any option is parsed.
  if (std::strncmp(s, "--shard=", 8) == 0) {
    shardoption(s + 8);
  } else if (std::strncmp(s, "--dict=", 7) == 0) {
    dictoption(s + 7);
  } else if (const char *text = valueafter(s, phrase_option)) {
    PHRASE_TEXT = text;
  } else if (const char *list = valueafter(s, words_option)) {
    WORD_LIST = list;
  } else if (std::strcmp(s, "--quiet") == 0) {
    QUIET = 1;
  } else if (std::strcmp(s, "--progress") == 0) {
    PROGRESS = 1;
  } else {
    return false;
  }
  return true;
}

void parse(char *s) {
  if (parselong(s)) {
    return;
  }
  switch (upper(s[1])) {
  case 'A': // longest word length
    MAX_WORD_LEN = positive(s + 2);
    return;
  case 'B': // begin word, upper-cased where it stands
    if (s[2] == '\0') {
      usage();
    }
    for (char *p = s + 2; *p != '\0'; p++) {
      *p = upper(*p);
    }
    BEGIN = s + 2;
    return;
  case 'D': // no word twice in one anagram
    NO_DUPES = 1;
    return;
  case 'E': // echo the output to stderr
    ECHO_STDERR = 1;
    return;
  case 'F': // flags, by a second letter
    switch (upper(s[2])) {
    case 'W': // "+" marks for at least this many words
      FLAG_MIN_WORDS = positive(s + 3);
      return;
    case 'X': // "+" marks for at most this many words
      FLAG_MAX_WORDS = positive(s + 3);
      return;
    case 'I': // "*" marks for interesting words
      FLAG_INTERESTING = 1;
      return;
    default:
      usage();
    }
  case 'I': // least number of interesting words
    INTERESTING = positive(s + 2);
    return;
  case 'J': { // search threads; -j alone or -j0: one per online core
    const char *p = s + 2;
    const int32_t v = *p == '\0' ? 0 : plaindecimal(&p, max_threads);
    if (v < 0 || *p != '\0') {
      usage();
    }
    THREADS = static_cast<int16_t>(v);
    return;
  }
  case 'L': // list the candidates instead of searching
    SHOW_CANDIDATE_WORDS = 1;
    return;
  case 'M': // shortest word length
    MIN_WORD_LEN = positive(s + 2);
    return;
  case 'P': // page layout, by a second letter
    switch (upper(s[2])) {
    case 'N': // columns per line
      NUM_COLS = positive(s + 3);
      return;
    case 'P': // page width
      PAGE_WIDTH = positive(s + 3);
      return;
    case 'W': // column width
      COL_WIDTH = positive(s + 3);
      return;
    default:
      usage();
    }
  case 'Q': // nothing on stderr but failures and interruptions
    QUIET = 1;
    return;
  case 'R': // folder of the word files, taken as written
    if (s[2] == '\0') {
      usage();
    }
    WORDDIR = s + 2;
    return;
  case 'S': { // status level; -s alone means 1
    const int16_t v = s[2] == '\0' ? 1 : optionnumber(s + 2);
    if (v < 0 || v > 3) {
      usage();
    }
    STATUS = v;
    return;
  }
  case 'U': // a word every anagram must use, letters only, upper-cased where it stands
    if (s[2] == '\0') {
      usage();
    }
    for (char *p = s + 2; *p != '\0'; p++) {
      *p = upper(*p);
      if (*p < 'A' || *p > 'Z') {
        usage();
      }
    }
    addgivenword(s + 2);
    return;
  case 'W': // fewest words per anagram
    MIN_WORDS = positive(s + 2);
    return;
  case 'X': // most words per anagram
    MAX_WORDS = positive(s + 2);
    return;
  default:
    usage();
  }
}
