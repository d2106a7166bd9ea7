// Looks of terminal cells, for comparing cells drawn in other but equal forms.
#include "looks.h"

#include <algorithm>
#include <cstdio>

namespace {

// The block elements by the quarters they cover.
const char *const kBlocks[16] = {
    " ",            "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
    "\u2597",       "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588",
};

}  // namespace

// Reduces a cell to a form in which cells that look alike compare equal, field by field. lookof
// turns block elements into four quarter colours and leaves the other fields at their defaults;
// other glyphs keep their text, colours and weight.
bool look::operator==(const look &o) const {
  return glyph == o.glyph && std::equal(quarter, quarter + 4, o.quarter) && fg == o.fg && bg == o.bg &&
         bold == o.bold;
}

std::ostream &operator<<(std::ostream &os, const look &l) {
  char t[128];
  std::snprintf(t, sizeof t, "'%s' fg %06X bg %06X quarters %06X %06X %06X %06X%s", l.glyph.c_str(), l.fg,
                l.bg, l.quarter[0], l.quarter[1], l.quarter[2], l.quarter[3], l.bold ? " bold" : "");
  return os << t;
}

int blockmask(const std::string &glyph) {
  if (glyph.empty() || glyph == "\u00A0") return 0;  // no-break space: blank as well
  for (int m = 0; m < 16; ++m)
    if (glyph == kBlocks[m]) return m;
  return -1;
}

look lookof(const std::string &glyph, int fg, int bg, bool bold) {
  look l;
  // Equal colours hide the glyph, so it counts as blank.
  const int m = fg == bg ? 0 : blockmask(glyph);
  if (m >= 0) {
    // Bit q selects quarter q. The upper half block has mask 3 and gives fg, fg, bg, bg; the lower
    // half, mask 12, gives the same with its colours swapped.
    for (int q = 0; q < 4; ++q) l.quarter[q] = m >> q & 1 ? fg : bg;
    return l;
  }
  l.glyph = glyph;
  l.fg = fg;
  l.bg = bg;
  l.bold = bold;
  return l;
}

look shownlook(const vtscreen &vt, int row, int col, bool indexed) {
  const int fg = indexed ? vt.foreground(row, col) : vt.rgb(row, col, true);
  const int bg = indexed ? vt.background(row, col) : vt.rgb(row, col, false);
  return lookof(vt.glyph(row, col), fg, bg, vt.bold(row, col));
}
