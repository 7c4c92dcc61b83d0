#include "settings/settings.h"

settings SETTINGS;

void resetsettings() { SETTINGS = settings{}; }
