// main() with the straightforward search in place of anagrams(); every
// other step is the program's own.
#include <cstdio>

#include "dictionary/dictionary.h"
#include "driver/driver.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/reference/refsearch.h"

int main(int argc, char **argv) {
  guardstandardstreams();
  writebanner();
  const int first = parseoptions(argc, argv);
  checkarguments(argc, first);
  setphrase(argv[first]);
  lengthtest();
  checkcombinations();
  setupwordstack();
  writesummary();
  applyduperule();
  announceloading();
  readwords();
  layoutafterloading();
  if (SHOW_CANDIDATE_WORDS != 0) {
    showcandidatewords();
  } else {
    int32_t index = 0;
    int16_t endlen = 0;
    std::fputs("Computing range table", stderr);
    computerangetable();
    computebegin(BEGIN, &STARTLEN, &index, &endlen);
    std::fputs("Starting (press '?' for status, 'h' for help)...\n", stderr);
    keyboardstart();
    refanagrams(index, endlen);
    keyboardstop();
  }
  finishrun();
}
