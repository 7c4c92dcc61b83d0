#include "output/layout.h"

#include "settings/settings.h"

void endentry(std::string &text, linestate *line) {
  if (COL_WIDTH != 0) {
    const int32_t length = line->out_index;
    // An entry that does not start in the last column is filled up to the
    // next column edge; an exact multiple of the width gets a whole column.
    if (line->out_column + 1 < NUM_COLS) {
      text.append(static_cast<size_t>(COL_WIDTH - length % COL_WIDTH), ' ');
    }
    line->out_column += length / COL_WIDTH + (length % COL_WIDTH != 0 ? 1 : 0);
    line->out_index = 0;
  }
  if (COL_WIDTH == 0 || line->out_column >= NUM_COLS) {
    text.push_back('\n');
    line->out_index = 0;
    line->out_column = 0;
  }
}
