// wordloom-mkdict: the dictionary compiler.  It turns plain-text word
// lists into the word files 1.cmp to 6.cmp, and one for each longer length
// that the lists hold, through the same encoder the tests use, and dumps a
// word file back through the program's own reader.

#include "tools/mkdict.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <getopt.h>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "dictionary/dictionary.h"
#include "version.h"

namespace {

const char usage_text[] =
    "Usage: wordloom-mkdict -o DIR [--longest N] [RULES] [--mark LIST]... [--exclude LIST]... LIST...\n"
    "       wordloom-mkdict --dump FILE.cmp [--length N]\n"
    "       wordloom-mkdict --dump DIR\n";

const char help_text[] =
    "\n"
    "Compiles word lists into the word files that wordloom reads, or prints the\n"
    "words of one word file.\n"
    "\n"
    "A word list has one word a line; \"-\" reads standard input.  Blank lines and\n"
    "lines starting with \"#\" are skipped, and \"*word\" marks the word interesting.\n"
    "Case and accents are folded (a to A, \xc3\xa9 to E, \xc3\x9f to SS); words of 1 to 26\n"
    "letters A to Z are kept, sorted, without duplicates; a word marked in any list\n"
    "stays marked.  The files 1.cmp to 6.cmp are always written, N.cmp of a longer\n"
    "length N only when the lists have words of N letters; an old N.cmp that the\n"
    "new dictionary has no words for is removed.\n"
    "\n"
    "  -o, --output DIR     write the word files into DIR (made if missing)\n"
    "  -L, --longest N      keep words of up to N letters (1 to 26, default 26)\n"
    "  -x, --exclude LIST   leave out every word of LIST (may be repeated)\n"
    "  -m, --mark LIST      mark the words of LIST interesting where the lists\n"
    "                       have them (may be repeated)\n"
    "  -e, --allow-empty    write the dictionary even when the lists give no word\n"
    "                       (without it the folder is left as it was, exit 1)\n"
    "  -d, --dump FILE      print the words of FILE, \"*\" before a marked word;\n"
    "                       of a folder, every word file in it by length\n"
    "  -n, --length N       word length of the dumped file, 1 to 26 (default: from\n"
    "                       the name N.cmp)\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Rules that make a dictionary of real words from a stock word list:\n"
    "  -c, --no-capitals         skip every line with a capital letter (Paris,\n"
    "                            NASA, eBay), in the lists and in --mark lists\n"
    "  -s, --single-letters L    of the one-letter words keep only the letters L\n"
    "  -y, --need-vowel          leave out words without A, E, I, O, U or Y (nth)\n"
    "  -r, --no-numerals[=W,...] leave out Roman numerals (ii, xiv), except the\n"
    "                            words W\n"
    "The English dictionary is made with -c -s AIO -y --no-numerals=I,MI,MIX,XI\n"
    "and its everyday words as a --mark list.\n"
    "\n"
    "Exit status: 0 on success; 1 when a list, the folder or a word file fails,\n"
    "the lists give no word, or memory runs out (the folder is left as it was);\n"
    "2 for a fault of the command line; 3 when the dictionary was written but\n"
    "its report could not be printed.\n";

[[noreturn]] void usageerror(const std::string &message) {
  complain(message);
  std::fputs(usage_text, stderr);
  std::fputs("Try 'wordloom-mkdict --help' for more.\n", stderr);
  std::exit(mkdict_usage);
}

// Ends the run; after a normal report it fails if standard output could
// not take it (a full disk, a closed pipe with SIGPIPE ignored).  A run
// that failed has said why already.
[[noreturn]] void finish(int code) {
  if (code == mkdict_ok && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
    complain(std::string("error writing standard output: ") + std::strerror(errno));
    std::exit(mkdict_error);
  }
  std::exit(code);
}

void printreport(const std::string &dir, const wordcollection &c, const wordrules &rules,
                 const int64_t bytes[mkdict_max_len + 1], const bool removed[mkdict_max_len + 1], int64_t excluded) {
  std::printf("length    words   marked    bytes  file\n");
  int64_t totalwords = 0;
  int64_t totalmarked = 0;
  int64_t totalbytes = 0;
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    if (bytes[len] < 0) {
      continue;
    }
    int64_t marked = 0;
    for (const auto &entry : c.words[len]) {
      marked += entry.second ? 1 : 0;
    }
    const auto words = static_cast<int64_t>(c.words[len].size());
    std::printf("%6d %8ld %8ld %8ld  %s/%d.cmp\n", len, static_cast<long>(words), static_cast<long>(marked),
                static_cast<long>(bytes[len]), dir.c_str(), len);
    totalwords += words;
    totalmarked += marked;
    totalbytes += bytes[len];
  }
  std::printf(" total %8ld %8ld %8ld\n", static_cast<long>(totalwords), static_cast<long>(totalmarked),
              static_cast<long>(totalbytes));
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    if (removed[len]) {
      std::printf("removed the old %s/%d.cmp: no words of %d letters now\n", dir.c_str(), len, len);
    }
  }
  std::printf("skipped lines: %ld too long, %ld not letters\n", static_cast<long>(c.toolong),
              static_cast<long>(c.notletters));
  if (rules.nocapitals) {
    std::printf("skipped capitalised lines: %ld\n", static_cast<long>(c.capitalised));
  }
  if (rules.onlysingles) {
    std::printf("left out single letters: %ld\n", static_cast<long>(c.singles));
  }
  if (rules.needvowel) {
    std::printf("left out words without a vowel or Y: %ld\n", static_cast<long>(c.novowel));
  }
  if (rules.nonumerals) {
    std::printf("left out Roman numerals: %ld\n", static_cast<long>(c.numerals));
  }
  if (excluded > 0) {
    std::printf("excluded words: %ld\n", static_cast<long>(excluded));
  }
}

// The most words of length `len` that the loader can hold at once: its
// block of store_block_limit bytes has a slot of len + 1 bytes per word and
// one spare slot.
int32_t loadlimit(int16_t len) { return store_block_limit / (len + 1) - 1; }

// The loader holds one short length's candidates in a single block; a
// length with more words than fit can still load for a short phrase, but a
// long phrase that admits too many of them fails with an allocation
// message.  The longer lengths have no such limit.
void warnblocklimits(const wordcollection &c) {
  for (int16_t len = 1; len <= short_words; len++) {
    const auto words = static_cast<int64_t>(c.words[len].size());
    if (words > loadlimit(len)) {
      complain("warning: " + std::to_string(len) + ".cmp holds " + std::to_string(words) +
               " words, more than the " + std::to_string(loadlimit(len)) +
               " that wordloom can load at once; a long phrase in which more than " +
               std::to_string(loadlimit(len)) + " of them fit will fail to load");
    }
  }
}

int compile(const std::string &dir, const std::vector<std::string> &lists, int16_t longest, const wordrules &rules,
            const std::vector<std::string> &marklists, const std::vector<std::string> &excludes, bool allowempty) {
  wordcollection c;
  c.longest = longest;
  std::string error;
  for (const std::string &name : lists) {
    if (!readlist(name, c, rules.nocapitals, error)) {
      complain(error);
      return mkdict_error;
    }
  }
  applyrules(rules, c);
  // With --no-capitals a capitalised line of a mark list is a name too,
  // and marks nothing.
  wordcollection tomark;
  for (const std::string &name : marklists) {
    if (!readlist(name, tomark, rules.nocapitals, error)) {
      complain(error);
      return mkdict_error;
    }
  }
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    for (auto &[word, marked] : c.words[len]) {
      marked = marked || tomark.words[len].count(word) != 0;
    }
  }
  // An exclusion names words in any case, so capitals do not matter there.
  wordcollection leaveout;
  for (const std::string &name : excludes) {
    if (!readlist(name, leaveout, false, error)) {
      complain(error);
      return mkdict_error;
    }
  }
  int64_t excluded = 0;
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    for (const auto &entry : leaveout.words[len]) {
      excluded += static_cast<int64_t>(c.words[len].erase(entry.first));
    }
  }
  // Lists that give no word (empty, /dev/null, a UTF-16 file whose every
  // line is "not letters") would wipe out the dictionary they were meant
  // to make: that is only done when asked for.
  size_t kept = 0;
  for (int16_t len = 1; len <= mkdict_max_len; len++) {
    kept += c.words[len].size();
  }
  if (kept == 0 && !allowempty) {
    complain("the lists give no word at all (lines skipped: " + std::to_string(c.toolong) + " too long, " +
             std::to_string(c.notletters) + " not letters); '" + dir +
             "' is left as it was (--allow-empty writes an empty dictionary)");
    return mkdict_error;
  }
  int64_t bytes[mkdict_max_len + 1] = {};
  bool removed[mkdict_max_len + 1] = {};
  if (!writewordfiles(dir, c, bytes, removed, error)) {
    complain(error);
    return mkdict_error;
  }
  printreport(dir, c, rules, bytes, removed, excluded);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain("the dictionary in '" + dir + "' was written, but its report could not be printed: " +
             std::strerror(errno));
    warnblocklimits(c);
    return mkdict_no_report;
  }
  warnblocklimits(c);
  return mkdict_ok;
}

// Letters A to Z in either case, upper-cased into `out`.
bool readletters(const std::string &text, std::string &out) {
  out.clear();
  for (const char ch : text) {
    if (ch >= 'a' && ch <= 'z') {
      out += static_cast<char>(ch - 'a' + 'A');
    } else if (ch >= 'A' && ch <= 'Z') {
      out += ch;
    } else {
      return false;
    }
  }
  return true;
}

// A word length, 1 to mkdict_max_len, for --length and --longest.
int16_t readlength(const char *text) {
  char *end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 1 || n > mkdict_max_len) {
    usageerror("word length must be 1 to " + std::to_string(mkdict_max_len) + ", not '" + text + "'");
  }
  return static_cast<int16_t>(n);
}

// The words of --no-numerals=W,W,...: letters, separated by commas.
void readnumeralwords(const std::string &text, std::set<std::string> &words) {
  size_t start = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string word;
    if (item.empty() || !readletters(item, word)) {
      usageerror("--no-numerals takes words of letters separated by commas, not '" + text + "'");
    }
    words.insert(word);
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
}

// A standard stream closed at the start gets /dev/null opened the wrong way
// round: using it still fails as on a closed stream, but no file that the
// run opens can take its number (a temporary on descriptor 2 would receive
// the messages).
void keepstandardstreams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    }
  }
}

int mkdict(int argc, char **argv) {
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'},
      {"exclude", required_argument, nullptr, 'x'},
      {"mark", required_argument, nullptr, 'm'},
      {"no-capitals", no_argument, nullptr, 'c'},
      {"single-letters", required_argument, nullptr, 's'},
      {"need-vowel", no_argument, nullptr, 'y'},
      {"no-numerals", optional_argument, nullptr, 'r'},
      {"dump", required_argument, nullptr, 'd'},
      {"length", required_argument, nullptr, 'n'},
      {"longest", required_argument, nullptr, 'L'},
      {"allow-empty", no_argument, nullptr, 'e'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  std::string dir;
  std::string dumpfile;
  int16_t dumplen = 0;
  int16_t longest = mkdict_max_len;
  std::vector<std::string> excludes;
  std::vector<std::string> marklists;
  wordrules rules;
  bool anyrule = false;
  bool allowempty = false;
  int opt = 0;
  while ((opt = getopt_long(argc, argv, "o:x:m:cs:yr::d:n:L:ehV", long_options, nullptr)) != -1) {
    switch (opt) {
    case 'o': // folder of the word files to write
      dir = optarg;
      break;
    case 'x': // a list of words to leave out
      excludes.emplace_back(optarg);
      break;
    case 'm': // a list of words to mark interesting
      marklists.emplace_back(optarg);
      anyrule = true;
      break;
    case 'c': // skip lines with a capital letter
      rules.nocapitals = true;
      anyrule = true;
      break;
    case 's': // the one-letter words to keep
      if (!readletters(optarg, rules.singles)) {
        usageerror(std::string("--single-letters takes letters A to Z, not '") + optarg + "'");
      }
      rules.onlysingles = true;
      anyrule = true;
      break;
    case 'y': // every word needs a vowel or Y
      rules.needvowel = true;
      anyrule = true;
      break;
    case 'r': // no Roman numerals, but for the words given
      rules.nonumerals = true;
      if (optarg != nullptr) {
        readnumeralwords(optarg, rules.numeralwords);
      }
      anyrule = true;
      break;

    case 'd': // the word file to print
      dumpfile = optarg;
      break;
    case 'n': // word length of the dumped file
      dumplen = readlength(optarg);
      break;
    case 'L': // the longest words to keep
      longest = readlength(optarg);
      anyrule = true;
      break;
    case 'e': // an empty dictionary is what is wanted
      allowempty = true;
      anyrule = true;
      break;
    case 'h':
      std::fputs(usage_text, stdout);
      std::fputs(help_text, stdout);
      finish(mkdict_ok);
    case 'V':
      std::printf("wordloom-mkdict (WORDLOOM) %s\n", wordloom_version);
      finish(mkdict_ok);
    default: // getopt_long() has said what is wrong
      std::fputs(usage_text, stderr);
      std::exit(mkdict_usage);
    }
  }
  const std::vector<std::string> lists(argv + optind, argv + argc);

  if (!dumpfile.empty()) {
    if (!dir.empty() || !lists.empty() || !excludes.empty() || anyrule) {
      usageerror("--dump takes one word file and no other arguments");
    }
    std::error_code error;
    if (std::filesystem::is_directory(dumpfile, error)) {
      if (dumplen != 0) {
        usageerror("--length goes with a word file, not with the folder '" + dumpfile + "'");
      }
      finish(dumpwordfolder(dumpfile));
    }
    const int16_t len = dumplen != 0 ? dumplen : lengthfromname(dumpfile);
    if (len == 0) {
      usageerror("cannot tell the word length of '" + dumpfile + "': name it N.cmp or give --length N");
    }
    finish(dumpwordfile(dumpfile, len));
  }
  if (dumplen != 0) {
    usageerror("--length goes with --dump");
  }
  if (dir.empty()) {
    usageerror("no output folder: give -o DIR");
  }
  if (lists.empty()) {
    usageerror("no word list given");
  }
  finish(compile(dir, lists, longest, rules, marklists, excludes, allowempty));
}

} // namespace

void complain(const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "wordloom-mkdict: %s\n", message.c_str());
}

int main(int argc, char **argv) {
  keepstandardstreams();
  // A write past the file-size limit then fails with EFBIG, and the run
  // cleans up and reports it as any failed write.
  signal(SIGXFSZ, SIG_IGN);
  try {
    return mkdict(argc, argv);
  } catch (const std::bad_alloc &) {
    // The word files were left as they were; temporaries are gone.
    std::fputs("wordloom-mkdict: out of memory\n", stderr);
    return mkdict_error;
  }
}
