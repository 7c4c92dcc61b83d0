#include "wordlist/wordlist.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

bool readlist(const std::string &name, wordcollection &c, bool skipcapitals, std::string &error) {
  const bool standardinput = name == "-";
  FILE *f = standardinput ? stdin : std::fopen(name.c_str(), "r");
  if (f == nullptr) {
    error = "cannot open word list '" + name + "': " + std::strerror(errno);
    return false;
  }
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t n = 0;
  bool first = true;
  while ((n = getline(&line, &capacity, f)) >= 0) {
    std::string text(line, static_cast<size_t>(n));
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    // Some editors start a UTF-8 file with a byte-order mark.
    if (first && text.rfind("\xEF\xBB\xBF", 0) == 0) {
      text.erase(0, 3);
    }
    first = false;
    const foldedline folded = foldline(text);
    if (skipcapitals && folded.kind != lineignored && hascapital(text)) {
      c.capitalised++;
      continue;
    }
    switch (folded.kind == lineword && folded.word.size() > static_cast<size_t>(c.longest) ? linetoolong
                                                                                         : folded.kind) {
    case lineword: {
      // A word marked in any list, or on any line, stays marked.
      bool &marked = c.words[folded.word.size()][folded.word];
      marked = marked || folded.marked;
      break;
    }
    case linetoolong:
      c.toolong++;
      break;
    case linenotletters:
      c.notletters++;
      break;
    case lineignored:
      break;
    }
  }
  // getline() ends at the end of the file and on a read error alike (a
  // folder given as a list is the common case); only ferror() tells them
  // apart.
  const int readerrno = errno;
  const bool failed = std::ferror(f) != 0;
  // Neither the end nor an error: getline() could not grow its buffer.
  const bool outofmemory = !failed && std::feof(f) == 0;
  std::free(line);
  if (!standardinput) {
    std::fclose(f);
  }
  if (outofmemory) {
    throw std::bad_alloc();
  }
  if (failed) {
    error = "cannot read word list '" + (standardinput ? std::string("standard input") : name) +
            "': " + std::strerror(readerrno);
    return false;
  }
  return true;
}
