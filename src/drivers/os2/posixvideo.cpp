// Video services on a POSIX terminal: the mode is the terminal's full-screen
// state, cells go through the shadow screen.
#include "drivers/os2/posix.h"

#include <cstring>

#include "terminal/screen.h"
#include "terminal/terminal.h"

namespace ty::detail::posix {
namespace {

constexpr std::uint16_t kCellWidth = 9, kCellHeight = 16;  // pixels, when the terminal says none

}  // namespace

// Type 1 while the terminal is in full-screen mode, type 0 (the line
// terminal) otherwise. Fails when standard output is no terminal or one that
// TERM's terminfo entry does not allow full-screen use of.
int getmode(viomode *mode) {
  int cols, rows, xpix, ypix;
  if (!terminal::size(&cols, &rows, &xpix, &ypix) || !terminalcaps().usable) return 1;
  bool full = terminal::active();
  if (full) {
    cols = terminal::columns();
    rows = terminal::rows();
  }
  std::uint16_t length = mode->length;
  std::memset(mode, 0, sizeof *mode);
  mode->length = length;
  mode->type = full ? 1 : 0;
  mode->colorbits = 4;
  mode->columns = static_cast<std::uint16_t>(cols);
  mode->rows = static_cast<std::uint16_t>(rows);
  mode->hres = static_cast<std::uint16_t>(xpix > 0 ? xpix : cols * kCellWidth);
  mode->vres = static_cast<std::uint16_t>(ypix > 0 ? ypix : rows * kCellHeight);
  mode->attrcount = 1;
  return 0;
}

// A colour text mode enters full-screen mode of its size; any other type
// gives the terminal back.
int setmode(const viomode *mode) {
  if (mode->type != 1) {
    terminal::leave();
    return 0;
  }
  terminal::setlook(nullptr, 0x07, nullptr);
  return terminal::enter(mode->columns, mode->rows, true) ? 0 : 1;
}

void getcursor(viocursor *cursor) {
  bool hidden = terminal::active() && !terminal::screen().cursorwanted;
  *cursor = {kCellHeight - 2, kCellHeight - 1, 1, static_cast<std::int16_t>(hidden ? -1 : 0)};
}

void setcursor(const viocursor *cursor) {
  if (!terminal::active()) return;
  terminal::screen().cursorwanted = cursor->attribute != -1;
  terminal::present();
}

void setcursorpos(int row, int col) {
  if (!terminal::active()) return;
  termscreen &s = terminal::screen();
  s.cursorrow = row;
  s.cursorcol = col;
  if (s.cursorwanted) terminal::present();
}

void writecells(const unsigned char *cells, int length, int row, int col) {
  if (!terminal::active() || length < 2) return;
  termscreen &s = terminal::screen();
  int count = length / 2;
  s.write(cells, count, row, col);
  // A write that reaches the last row completes a frame: send it now.
  if (static_cast<long>(row) * s.cols + col + count - 1 >= static_cast<long>(s.rows - 1) * s.cols)
    terminal::present();
}

void scrollup(int top, int left, int bottom, int right, int lines, const unsigned char cell2[2]) {
  if (!terminal::active()) return;
  terminal::screen().scrollup(top, left, bottom, right, lines, makecell(cell2[0], cell2[1]));
  terminal::present();
}

}  // namespace ty::detail::posix
