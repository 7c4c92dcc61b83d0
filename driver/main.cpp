#include "driver/driver.h"
#include "dictionary/dictionary.h"
#include "platform/platform.h"

// The run, one step after another; each step ends the process itself when
// it finds a fault.
int main(int argc, char **argv) {
  guardstandardstreams();
  answerhelporversion(argc, argv);
  writebanner();
  const int first = parseoptions(argc, argv);
  checkarguments(argc, first);
  setphrase(argv[first]);
  lengthtest();
  checkcombinations();
  setupwordstack();
  choosewordfolder();
  writesummary();
  applyduperule();
  announceloading();
  readwords();
  layoutafterloading();
  runsearch();
  finishrun();
}
