#pragma once

// Shared test helpers: visible bytes, temporary folders, fixture word
// files, capturing the standard streams, observing exits, and running the
// built program.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/dictionary.h"

// The bytes of `s` with \n, \b, \t, \\ and other non-printables made visible.
std::string visible(const std::string &s);

// True when `s` ends with `tail`.
bool endswith(const std::string &s, const std::string &tail);

// A fresh folder from mkdtemp, removed with everything in it at the end.
struct tempdir {
  std::string path;
  tempdir();
  ~tempdir();
  tempdir(const tempdir &) = delete;
  tempdir &operator=(const tempdir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
};

void writebytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::string readtext(const std::string &path);

// Packs 5-bit codes most significant bit first, zero fill bits at the end.
std::vector<uint8_t> packcodes(const std::vector<int> &codes);

// Opens `bytes` as WORDFILE (a tmpfile) with the reader reset.
void openbytes(const std::vector<uint8_t> &bytes);

// Writes "<len>.cmp" into `dir` holding `words` in that order; a word that
// starts with "*" is marked interesting (the "*" is not part of it).
void writewords(const std::string &dir, int16_t len, const std::vector<std::string> &words);

// Writes 1.cmp to 6.cmp into `dir` from one list of words of any lengths
// (sorted per length; "*" marks as above), and a file of each longer
// length that the list has words of.  Lengths 1 to 6 with no word get an
// empty list.
void writedictionary(const std::string &dir, const std::vector<std::string> &words);

// Every word of one to three letters over A to D.  A 16-letter phrase of
// these letters has millions of anagrams (over ten million for
// AABBCCDDAABBCCDD), so a search on them runs far longer than any test
// needs; tests end it with a key, a signal or a word-count limit.
std::vector<std::string> shortwords();

// Fills the candidate store directly from `words`, per length in the given
// order, as the loader would leave it; lengths without words get no block.
void fillstore(const std::vector<std::string> &words);

// Thrown by throwingexit().
struct exitcalled {
  int code;
};

// An exit hook for ENDHOOK: throws exitcalled instead of ending the
// process, so that a test or a fuzzer can observe the exit and go on.
[[noreturn]] void throwingexit(int code);

// Runs `body` with stdout and stderr captured; an exit through endprocess()
// is caught with throwingexit().  `code` is -1 when the body returned normally.
struct captured {
  int code;
  std::string out;
  std::string err;
};
captured capture(const std::function<void()> &body);

// Puts every process-wide state of the system back to program start.
void resetall();

// Runs the built wordloom in `cwd` with `args`, stdin on /dev/null and in a
// new session without a controlling terminal (as in CI).
struct runresult {
  int status;     // exit code, or 128 + signal number
  std::string out;
  std::string err;
};
runresult runwordloom(const std::vector<std::string> &args, const std::string &cwd);

// The same for any program, given by its path.
runresult runcommand(const std::string &program, const std::vector<std::string> &args, const std::string &cwd);

// Both with `setup` run in the child just before the program starts: to
// set a resource limit or the environment.
runresult runwordloom(const std::vector<std::string> &args, const std::string &cwd,
                      const std::function<void()> &setup);
runresult runcommand(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                     const std::function<void()> &setup);

// In a forked child: replaces the process with `program`, given `args`
// after its own path.  Returns only when the exec failed.
void execcommand(const std::string &program, const std::vector<std::string> &args);

// The same for the built wordloom.
void execwordloom(const std::vector<std::string> &args);

// The usage text, all lines joined.
std::string usagetext();

// The help block of keys that any key but the commands brings up.
inline constexpr char help_text[] = "\nActive keys:\n"
                                   "   Q  Quits\n"
                                   "   N  Skip to next leading word\n"
                                   "   E  Toggle 'E' option (echoing to screen)\n"
                                   "   P  Pause\n"
                                   "   S  Change 'S' (status) option\n"
                                   "   ?  Show current word being worked on\n"
                                   "\n";

// Splits the program's stderr into its first line (the banner) and the rest.
std::pair<std::string, std::string> splitbanner(const std::string &err);
