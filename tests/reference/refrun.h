#pragma once

// The program's run as its steps are specified, written out here on its
// own with the straightforward search: the independent oracle of the
// driver's run sequence (driver/run.cpp), as refanagrams() is the oracle of
// the search.  The reference comparison holds the program's run against it,
// and bench/run.sh the built program against wordloom-ref, which is this
// run; so a step that the driver drops, repeats or moves shows in both.  It
// calls the driver's own steps; only their order and the search step are
// its own.

#include "driver/driver.h"

[[noreturn]] void refrun(int argc, char **argv, keyboarduse use);
