/*
 * Carries one run from the command line to its end: options and phrase, dictionary, then either a
 * list of the candidate words or the range table and refanagrams. The keyboard is started only
 * around that search, and only when `use` asks for it.
 */
#include "tests/reference/refrun.h"

#include <cstdint>
#include <cstdio>

#include "dictionary/dictionary.h"
#include "output/output.h"
#include "planner/planner.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/reference/refsearch.h"

void refrun(int argc, char **argv, keyboarduse use) {
  answerhelporversion(argc, argv);
  writebanner();
  const int first = parseoptions(argc, argv);
  checkarguments(argc, first);
  setphrase(argv[first]);
  lengthtest();
  checkcombinations();
  setupwordstack();
  choosewordfolder();
  const givensettings given = asgiven();
  derivewordbounds();
  layoutbeforeloading();
  writesummary(given);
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
    // refanagrams gets `index` and `endlen` as arguments but reads STARTLEN from the global.
    computebegin(BEGIN, &STARTLEN, &index, &endlen);
    std::fputs("Starting (press '?' for status, 'h' for help)...\n", stderr);
    if (use == with_keyboard) {
      keyboardstart();
    }
    refanagrams(index, endlen);
    if (use == with_keyboard) {
      keyboardstop();
    }
  }
  finishrun();
}
