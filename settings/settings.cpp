/*
 * Owns the shared settings and resets them.
 */
#include "settings/settings.h"

#include <cstdlib>

settings SETTINGS;

void resetsettings() {
  // Must precede the assignment, which nulls this pointer.
  std::free(SETTINGS.usewords);
  SETTINGS = settings{};
}
