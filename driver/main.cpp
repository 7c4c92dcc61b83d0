#include "driver/driver.h"
#include "platform/platform.h"

// The run, one step after another; each step ends the process itself when
// it finds a fault.
int main(int argc, char **argv) {
  guardstandardstreams();
  preparerun(argc, argv);
  runsearch(with_keyboard);
  finishrun();
}
