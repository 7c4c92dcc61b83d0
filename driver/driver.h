#pragma once

// Driver: the options and the settings they set, the checks of the
// command line, the settings summary, the column layout and the run
// sequence that main() walks through.  The settings themselves are in
// settings/settings.h.

#include <cstdint>
#include <cstdio>
#include <string>

extern const char *const USAGESTRINGS[]; // lines of the usage text, null-terminated

// Sets the one setting that option argument `s` (which starts with "-")
// names, or calls usage().  May upper-case part of `s` in place (-b).
void parse(char *s);

// The arguments that option argument `s` takes up: 2 for a long option
// whose value is the next argument (--dict NAME, --phrase TEXT, --words
// FILE), else 1.
int optionwidth(const char *s);

// Sets what an option of width 2 names to `value`, the next argument; with
// no next argument (null), calls usage().
void parsewithvalue(const char *s, char *value);

// True for -q and --quiet, which must be known before the banner.
bool isquietoption(const char *s);
// --dict NAME or --dict=NAME: the installed dictionary to read (an empty
// name is a fault of the command line).
void dictoption(const char *name);

// Writes the usage text to standard error and ends with exit code 255.
// It is the same text whatever the fault, and the same as it has always
// been: scripts that read it keep working.
[[noreturn]] void usage();

// Writes the usage text and the guide below it to standard output and ends
// with exit code 0, as asked for by --help or -h (255 if standard output
// cannot be written).
[[noreturn]] void help();

// What --help writes below the usage text: the long options, the defaults
// in force with the dictionary a run here would read, examples.
void writeguide(std::FILE *stream);

// Writes "WORDLOOM <version>" on one line to standard output and ends the
// same way, as asked for by --version.
[[noreturn]] void version();

// The atol-like number rule of the options: skip white space, optional
// sign, digits accumulated in 32 bits with silent wrap-around; the result
// is the low 16 bits read as a signed value.
int16_t optionnumber(const char *s);

// ---- The run, one function per step -----------------------------------------

void answerhelporversion(int argc, char **argv); // --help or --version first: answer, exit
void writebanner();                          // title line on stderr
int parseoptions(int argc, char **argv);     // returns the index of the first non-option
void checkarguments(int argc, int first);    // exactly one phrase; MIN <= MAX word length
void setphrase(char *phrase);                // letters only; upper-case; STRING, STRINGLEN
char *foldedphrase();                        // --phrase: its letters, or a one-line message and exit
bool quietasked(int argc, char **argv);      // -q or --quiet among the options
void lengthtest();                           // "Sorry, the minimum word length ..." exit
void checkcombinations();                    // word-count, flag and page/column checks
void setupwordstack();                       // WORDARRAY, INTERESTINGARRAY, HISTOGRAM
void choosewordfolder();                     // installed dictionary if -r and "." give none
void readwordlist();                         // --words: the list made into word files in memory
void applyduperule();                        // NO_DUPES when no letter repeats
void takegivenwords();                       // -u words out of the phrase, onto the stack
void checkgivenwords();                      // after loading: each -u word found, in search order
void announceloading();                      // "Reading candidate words..."

// Where a run without -r would find its word files: here, the installed
// dictionary beside the program, the one where this build installs it, or
// none of them.
enum folderorigin { FOLDERHERE, FOLDERBESIDE, FOLDERCONFIGURED, FOLDERNONE };
struct foundfolder {
  folderorigin origin;
  std::string folder; // empty for FOLDERHERE and FOLDERNONE
};
foundfolder finddefaultfolder();

// ---- Derived settings and the summary ----------------------------------------

// The settings that the derive steps below fill in, as the command line
// left them.  The summary describes what was asked for, so it must tell a
// bound or a width that was given from one that was derived.
struct givensettings {
  int16_t minwords; // MIN_WORDS as given; -1 = no lower bound
  int16_t maxwords; // MAX_WORDS as given; -1 = no upper bound
  int16_t colwidth; // COL_WIDTH as given; 0 = not given
};
givensettings asgiven();    // taken before the derive steps
void derivewordbounds();    // MIN_WORDS 1 and MAX_WORDS 32767 where no bound was given
void layoutbeforeloading(); // COL_WIDTH and NUM_COLS where not given, from the page width
void layoutafterloading();  // column width of the listing, NUM_COLS from the page width

// The settings summary on stderr, from the settings as derived and what
// was given; it changes nothing.
void writesummary(const givensettings &given);

// Whether the keyboard is started around the search.  Tests leave it off:
// they have no keys to give, and must not change the terminal they run on.
enum keyboarduse { without_keyboard, with_keyboard };

// The steps of main() in their order, in three parts.  Each step ends the
// process itself when it finds a fault.
void preparerun(int argc, char **argv); // banner to the layout after loading
void runsearch(keyboarduse use);        // listing, or range table, start and search
[[noreturn]] void finishrun();          // "\nDone.\n" (or interruption) and exit

// The phrase column width W: STRINGLEN / 2 + STRINGLEN + 3, capped at
// 32767 so that a very long phrase cannot overflow it.
int16_t phrasecolumnwidth();
