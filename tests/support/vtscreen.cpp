// The libvterm wrapper of the tests.
#include "vtscreen.h"

#include <vterm.h>

namespace {

// libvterm calls this with the `user` pointer given at registration, so `user` is the vtscreen
// whose public fields mirror the modes. Returning 1 reports the property as handled.
int settermprop(VTermProp prop, VTermValue *val, void *user) {
  auto *s = static_cast<vtscreen *>(user);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN: s->altscreen = val->boolean; break;
    case VTERM_PROP_CURSORVISIBLE: s->cursorvisible = val->boolean; break;
    case VTERM_PROP_MOUSE: s->mouse = val->number; break;
    default: break;
  }
  return 1;
}

VTermScreenCallbacks callbacks() {
  VTermScreenCallbacks cb{};
  cb.settermprop = settermprop;
  return cb;
}
// Static storage is needed: libvterm keeps the pointer to this table rather than a copy, and every
// vtscreen shares it.
const VTermScreenCallbacks kCallbacks = callbacks();

// The default test comes first because libvterm marks a default colour with a flag beside its
// indexed or RGB type.
int colourindex(const VTermColor &c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;  // an RGB colour: never sent by the console layer
}

// The lead byte takes the top bits and each following byte six more: U+2588 becomes E2 96 88.
void appendutf8(std::string &s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// The alternate screen is enabled first, as libvterm otherwise ignores a switch to it. The
// callbacks precede the reset so that the modes it sets reach the fields.
vtscreen::vtscreen(int r, int c) : rows(r), cols(c) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

// This frees the screen layer too, so `screen_` needs no release of its own.
vtscreen::~vtscreen() { vterm_free(vt_); }

void vtscreen::feed(const char *bytes, std::size_t count) {
  vterm_input_write(vt_, bytes, count);
  vterm_screen_flush_damage(screen_);
}

void vtscreen::resize(int newrows, int newcols) {
  rows = newrows;
  cols = newcols;
  vterm_set_size(vt_, rows, cols);
}

std::string vtscreen::glyph(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  std::string s;
  // A cell holds a base character and its combining marks, ended by a zero unless the array is
  // full.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) appendutf8(s, cell.chars[i]);
  return s;
}

std::string vtscreen::text(int row, int col, int count) const {
  // A negative count means up to the right edge: column 10 of 80 gives 70 cells.
  if (count < 0) count = cols - col;
  std::string s;
  for (int c = col; c < col + count; ++c) {
    std::string g = glyph(row, c);
    s += g.empty() ? " " : g;
  }
  return s;
}

int vtscreen::foreground(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return colourindex(cell.fg, true);
}

int vtscreen::background(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return colourindex(cell.bg, false);
}

int vtscreen::consolecolour(int row, int col) const {
  // Swaps bits 0 and 2, which exchanges red and blue: 4 becomes 1, 6 becomes 3.
  static constexpr int kConsoleOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI index to console index
  int fg = foreground(row, col), bg = background(row, col);
  // Default (-1) and RGB (-2) colours both end up as -1 here.
  if (fg < 0 || bg < 0) return -1;
  // Bit 3, the brightness, passes through: foreground 15 on background 4 gives 0x1F.
  auto console = [](int i) { return (i & 8) | kConsoleOrder[i & 7]; };
  return console(bg) << 4 | console(fg);
}

bool vtscreen::bold(int row, int col) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return cell.attrs.bold;
}

int vtscreen::rgb(int row, int col, bool foreground) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  VTermColor c = foreground ? cell.fg : cell.bg;
  // Converts the local copy in place, so the `rgb` members are valid below even for an indexed or
  // default colour.
  vterm_screen_convert_color_to_rgb(screen_, &c);
  return c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
}

int vtscreen::cursorrow() const {
  VTermPos pos;
  // The cursor is kept by the state layer, which the screen layer sits on; its positions count
  // from 0.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int vtscreen::cursorcol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}
