// What a terminal cell looks like, to compare cells that may be drawn in
// other but equal forms: block elements (space and the full block among
// them) as the colours of their four quarters, any other glyph as itself
// with its colours.
#pragma once
#include <ostream>
#include <string>

#include "vtscreen.h"

struct look {
  std::string glyph;                    // empty for block elements
  int quarter[4] = {-1, -1, -1, -1};    // upper left, upper right, lower left, lower right
  int fg = -1, bg = -1;
  bool bold = false;
  bool operator==(const look &o) const;
};
std::ostream &operator<<(std::ostream &os, const look &l);

// The quarters a block element's glyph (UTF-8) covers as a mask (1 upper
// left, 2 upper right, 4 lower left, 8 lower right), or -1 for any other
// glyph. A space (also a no-break one) or an empty glyph covers none.
int blockmask(const std::string &glyph);

// The look of a glyph in foreground fg over background bg; a space, or any
// glyph in its background's colour, shows neither its foreground nor the
// bold font.
look lookof(const std::string &glyph, int fg, int bg, bool bold);

// The look of a cell of the emulator: its colours as 0xRRGGBB or, with
// `indexed`, as their palette indexes.
look shownlook(const vtscreen &vt, int row, int col, bool indexed);
