// The guide that --help writes below the usage text.  The usage text stays
// as it is, since every fault of the command line writes it too; what a
// new user needs besides goes here.
#include "driver/driver.h"

#include <cstdio>

// Continues the usage text, hence the opening "or:" line. A hex escape takes in every hex digit
// after it, so the accented letters, given as UTF-8 bytes, need a character other than 0-9 or a-f
// behind them, here a blank. The defaults at the end are plain text and must be changed by hand
// along with the settings they describe.
static const char long_options[] =
    "\n"
    "  or:   WORDLOOM [-option ...] --phrase TEXT\n"
    "\n"
    "  --phrase TEXT    The phrase as written, as in --phrase \"Don't panic\": case\n"
    "                   and accents are folded (\xc3\xa9 to E, \xc3\x9f to SS), blanks, digits and\n"
    "                   punctuation are dropped (also --phrase=TEXT)\n"
    "  --dict NAME      Read the installed dictionary NAME (also --dict=NAME)\n"
    "  --words FILE     Search a plain word list, one word a line (- reads standard\n"
    "                   input; \"*word\" marks it interesting), read as\n"
    "                   wordloom-mkdict reads it (also --words=FILE)\n"
    "  -q, --quiet      Write to stderr only failures and interruptions: no banner,\n"
    "                   summary, loading display, status lines or \"Done.\"\n"
    "  --progress       Show the share of the search done, the anagrams written, the\n"
    "                   rate and the time left, on one line of stderr rewritten in\n"
    "                   place (a line every 10 s when stderr is not a terminal)\n"
    "  -h, --help       Show this help (as the first argument)\n"
    "  --version        Show the version (as the first argument)\n"
    "\n"
    "Defaults: -m1 -a6 (words of 1 to 6 letters; -a up to 26 takes longer ones),\n"
    "no limit on the number of words (-w, -x), status level 0 (-s0).\n";

// The leading newline sets these apart from the dictionary line, which is written just before
// them.
static const char examples[] =
    "\n"
    "Examples:\n"
    "  wordloom -a12 -x3 --phrase \"Clint Eastwood\"\n"
    "      readable anagrams: words of up to 12 letters, at most 3 of them\n"
    "  wordloom -uroom dormitory\n"
    "      only the anagrams that use ROOM, found far faster than by sifting\n"
    "  wordloom -j --progress -a20 -x5 thequickbrownfoxjumpsoverthelazydog > out\n"
    "      a long search on every core, with its progress and the time left\n"
    "\n"
    "See wordloom(6).\n";

// Writes the fixed option text, one dictionary line worked out at the time of the call, then the
// examples. The results of the writes are not looked at, so a caller that must know of a failed
// write has to test the stream afterwards.
void writeguide(std::FILE *stream) {
  std::fputs(long_options, stream);
  const foundfolder f = finddefaultfolder();
  // There is no default case: a new folderorigin value needs its own case, or the guide would
  // leave out the dictionary line.
  switch (f.origin) {
  case FOLDERHERE:
    std::fputs("Dictionary: the word files in the current folder (-r<dir> reads others).\n", stream);
    break;
  case FOLDERBESIDE:
    // The folder goes in as an argument, not as part of the format, so a percent sign in a path
    // prints as it stands.
    std::fprintf(stream, "Dictionary: %s, installed beside the program.\n", f.folder.c_str());
    break;
  case FOLDERCONFIGURED:
    std::fprintf(stream, "Dictionary: %s, where this build installs it.\n", f.folder.c_str());
    break;
  case FOLDERNONE:
    std::fputs("Dictionary: none found, neither here nor installed; give -r<dir> or --words FILE.\n", stream);
    break;
  }
  std::fputs(examples, stream);
}
