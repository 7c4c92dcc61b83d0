// wordloom-mkdict: the dictionary compiler.  It turns plain-text word
// lists into the word files 1.cmp to 6.cmp, through the same encoder the
// tests use, and dumps a word file back through the program's own reader.

#include "tools/mkdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "version.h"

namespace {

const char USAGETEXT[] =
    "Usage: wordloom-mkdict -o DIR [--exclude LIST]... LIST...\n"
    "       wordloom-mkdict --dump FILE.cmp [--length N]\n";

const char HELPTEXT[] =
    "\n"
    "Compiles word lists into the word files 1.cmp to 6.cmp that wordloom reads,\n"
    "or prints the words of one word file.\n"
    "\n"
    "A word list has one word a line; \"-\" reads standard input.  Blank lines and\n"
    "lines starting with \"#\" are skipped, and \"*word\" marks the word interesting.\n"
    "Case and accents are folded (a to A, \xc3\xa9 to E, \xc3\x9f to SS); words of 1 to 6\n"
    "letters A to Z are kept, sorted, without duplicates; a word marked in any list\n"
    "stays marked.\n"
    "\n"
    "  -o, --output DIR     write 1.cmp to 6.cmp into DIR (made if missing)\n"
    "  -x, --exclude LIST   leave out every word of LIST (may be repeated)\n"
    "  -d, --dump FILE      print the words of FILE, \"*\" before a marked word\n"
    "  -n, --length N       word length of the dumped file (default: from N.cmp)\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a list, the folder or a word file fails,\n"
    "2 for a fault of the command line.\n";

[[noreturn]] void usageerror(const std::string &message) {
  complain(message);
  std::fputs(USAGETEXT, stderr);
  std::fputs("Try 'wordloom-mkdict --help' for more.\n", stderr);
  std::exit(MKDICT_USAGE);
}

// Ends the run after a normal report, failing if standard output could not
// take it (a full disk, a closed pipe with SIGPIPE ignored).
[[noreturn]] void finish(int code) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    complain(std::string("error writing standard output: ") + std::strerror(errno));
    std::exit(MKDICT_ERROR);
  }
  std::exit(code);
}

void printreport(const std::string &dir, const wordcollection &c, const int64_t bytes[MKDICTMAXLEN + 1],
                 int64_t excluded) {
  std::printf("length    words   marked    bytes  file\n");
  int64_t totalwords = 0;
  int64_t totalmarked = 0;
  int64_t totalbytes = 0;
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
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
  std::printf("skipped lines: %ld too long, %ld not letters\n", static_cast<long>(c.toolong),
              static_cast<long>(c.notletters));
  if (excluded > 0) {
    std::printf("excluded words: %ld\n", static_cast<long>(excluded));
  }
}

// The most words of length `len` that the loader can hold at once: its
// block of STOREBLOCKLIMIT bytes has a slot of len + 1 bytes per word and
// one spare slot.
int32_t loadlimit(int16_t len) { return STOREBLOCKLIMIT / (len + 1) - 1; }

// The loader holds one length's candidates in a single block; a length
// with more words than fit can still load for a short phrase, but a long
// phrase that admits too many of them fails with an allocation message.
void warnblocklimits(const wordcollection &c) {
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
    const auto words = static_cast<int64_t>(c.words[len].size());
    if (words > loadlimit(len)) {
      complain("warning: " + std::to_string(len) + ".cmp holds " + std::to_string(words) +
               " words, more than the " + std::to_string(loadlimit(len)) +
               " that wordloom can load at once; a long phrase in which more than " +
               std::to_string(loadlimit(len)) + " of them fit will fail to load");
    }
  }
}

int compile(const std::string &dir, const std::vector<std::string> &lists,
            const std::vector<std::string> &excludes) {
  wordcollection c;
  std::string error;
  for (const std::string &name : lists) {
    if (!readlist(name, c, error)) {
      complain(error);
      return MKDICT_ERROR;
    }
  }
  wordcollection leaveout;
  for (const std::string &name : excludes) {
    if (!readlist(name, leaveout, error)) {
      complain(error);
      return MKDICT_ERROR;
    }
  }
  int64_t excluded = 0;
  for (int16_t len = 1; len <= MKDICTMAXLEN; len++) {
    for (const auto &entry : leaveout.words[len]) {
      excluded += static_cast<int64_t>(c.words[len].erase(entry.first));
    }
  }
  int64_t bytes[MKDICTMAXLEN + 1] = {};
  if (!writewordfiles(dir, c, bytes, error)) {
    complain(error);
    return MKDICT_ERROR;
  }
  printreport(dir, c, bytes, excluded);
  warnblocklimits(c);
  return MKDICT_OK;
}

} // namespace

void complain(const std::string &message) {
  std::fflush(stdout);
  std::fprintf(stderr, "wordloom-mkdict: %s\n", message.c_str());
}

int main(int argc, char **argv) {
  static const option LONGOPTIONS[] = {
      {"output", required_argument, nullptr, 'o'}, {"exclude", required_argument, nullptr, 'x'},
      {"dump", required_argument, nullptr, 'd'},   {"length", required_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  std::string dir;
  std::string dumpfile;
  int16_t dumplen = 0;
  std::vector<std::string> excludes;
  int opt = 0;
  while ((opt = getopt_long(argc, argv, "o:x:d:n:hV", LONGOPTIONS, nullptr)) != -1) {
    switch (opt) {
    case 'o': // folder of the word files to write
      dir = optarg;
      break;
    case 'x': // a list of words to leave out
      excludes.emplace_back(optarg);
      break;
    case 'd': // the word file to print
      dumpfile = optarg;
      break;
    case 'n': { // word length of the dumped file
      char *end = nullptr;
      const long n = std::strtol(optarg, &end, 10);
      if (end == optarg || *end != '\0' || n < 1 || n > MKDICTMAXLEN) {
        usageerror(std::string("word length must be 1 to 6, not '") + optarg + "'");
      }
      dumplen = static_cast<int16_t>(n);
      break;
    }
    case 'h':
      std::fputs(USAGETEXT, stdout);
      std::fputs(HELPTEXT, stdout);
      finish(MKDICT_OK);
    case 'V':
      std::printf("wordloom-mkdict (WORDLOOM) %s\n", WORDLOOM_VERSION);
      finish(MKDICT_OK);
    default: // getopt_long() has said what is wrong
      std::fputs(USAGETEXT, stderr);
      std::exit(MKDICT_USAGE);
    }
  }
  const std::vector<std::string> lists(argv + optind, argv + argc);

  if (!dumpfile.empty()) {
    if (!dir.empty() || !lists.empty() || !excludes.empty()) {
      usageerror("--dump takes one word file and no other arguments");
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
  finish(compile(dir, lists, excludes));
}
