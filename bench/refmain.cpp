// The program with the straightforward run of tests/reference in place of
// its own: the straightforward search, and the run sequence written out on
// its own.
#include "platform/platform.h"
#include "tests/reference/refrun.h"

int main(int argc, char **argv) {
  guardstandardstreams();
  refrun(argc, argv, with_keyboard);
}
