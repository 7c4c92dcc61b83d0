#include "driver/driver.h"
#include "dictionary/dictionary.h"
#include "platform/platform.h"

// The run, one step after another; each step ends the process itself when
// it finds a fault.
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
  runsearch();
  finishrun();
}
