// The shadow screen: cells as shown and as wanted, and the update that sends
// only the changed cells with the cheapest cursor moves and colour changes.
#include "terminal/screen.h"

#include <unistd.h>

#include <cerrno>

namespace ty::detail {

void writeall(int fd, const char *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the terminal is gone; nothing sensible is left to do
    }
  }
}

void outsink::put(const char *bytes, std::size_t count) {
  while (count > 0) {
    if (length == capacity) {
      flush();
      if (capacity == 0) {  // no buffer: pass the bytes straight on
        if (fd >= 0) writeall(fd, bytes, count);
        total += count;
        ++writes;
        return;
      }
    }
    std::size_t n = capacity - length < count ? capacity - length : count;
    for (std::size_t i = 0; i < n; ++i) data[length + i] = bytes[i];
    length += n;
    bytes += n;
    count -= n;
  }
}

void outsink::put(const char *text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  put(text, n);
}

void outsink::putnumber(unsigned value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  char text[10];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  put(text, static_cast<std::size_t>(n));
}

void outsink::flush() {
  if (length == 0) return;
  if (fd >= 0) writeall(fd, data, length);
  total += length;
  ++writes;
  length = 0;
}

namespace {

// Console colour index (blue = 1, red = 4) to ANSI index (red = 1, blue = 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int digitcount(unsigned v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

int sgrforeground(unsigned char colour) {
  int c = colour & 0x0F;
  return (c < 8 ? 30 : 90) + kAnsiOrder[c & 7];
}

int sgrbackground(unsigned char colour) {
  int c = colour >> 4;
  return (c < 8 ? 40 : 100) + kAnsiOrder[c & 7];
}

namespace {

constexpr sgrpart part(int number) {
  sgrpart p{};
  int digits = number >= 100 ? 3 : 2;
  for (int i = digits - 1; i >= 0; --i, number /= 10) p.text[i] = static_cast<char>('0' + number % 10);
  p.length = static_cast<unsigned char>(digits);
  return p;
}

constexpr sgrpalette makeconsole() {
  sgrpalette p{};
  for (int c = 0; c < 256; ++c) {
    p.fg[c] = static_cast<std::uint8_t>(c & 0x0F);
    p.bg[c] = static_cast<std::uint8_t>(c >> 4);
  }
  for (int id = 0; id < 16; ++id) {
    p.fgtext[id] = part((id < 8 ? 30 : 90) + kAnsiOrder[id & 7]);
    p.bgtext[id] = part((id < 8 ? 40 : 100) + kAnsiOrder[id & 7]);
  }
  return p;
}

}  // namespace

constinit const sgrpalette consolepalette = makeconsole();

void termscreen::assumecolour(int index) {
  fgnow = index < 0 ? -1 : palette->fg[index];
  bgnow = index < 0 ? -1 : palette->bg[index];
}

void termscreen::assumeblank(int index) {
  cell blank = makecell(' ', static_cast<unsigned char>(index));
  for (int i = 0; i < cols * rows; ++i) shown[i] = blank;
  posknown = false;
  assumecolour(index);
}

void termscreen::attach(cell *shownbuf, cell *wantedbuf, int width, int height,
                        int terminalwidth) {
  shown = shownbuf;
  wanted = wantedbuf;
  cols = width;
  rows = height;
  termcols = terminalwidth;
  for (int i = 0; i < cols * rows; ++i) shown[i] = wanted[i] = kBlankCell;
  posknown = false;
  fgnow = bgnow = -1;
  cursorrow = cursorcol = 0;
}

void termscreen::write(const unsigned char *pairs, int count, int row, int col) {
  if (row < 0 || col < 0 || row >= rows || col >= cols) return;
  int index = row * cols + col;
  int end = cols * rows;
  for (int i = 0; i < count && index < end; ++i) wanted[index++] = makecell(pairs[2 * i], pairs[2 * i + 1]);
}

void termscreen::scrollup(int top, int left, int bottom, int right, int lines, cell fill) {
  if (bottom >= rows) bottom = rows - 1;
  if (right >= cols) right = cols - 1;
  if (top < 0 || left < 0 || top > bottom || left > right || lines <= 0) return;
  int height = bottom - top + 1;
  if (lines > height) lines = height;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      wanted[r * cols + c] = r + lines <= bottom ? wanted[(r + lines) * cols + c] : fill;
}

// Sends the cursor to (row, col) by the shortest of: an absolute jump, a jump
// forward in the row, a new line, or rewriting the unchanged cells in between
// (all cells before the one being sent are already up to date).
void termscreen::moveto(outsink &out, int row, int col) {
  if (posknown && atrow == row && atcol == col) return;

  auto forwardcost = [](int gap) { return gap == 1 ? 3 : 3 + digitcount(static_cast<unsigned>(gap)); };
  // Bytes to rewrite cells from..to-1 of row in the colour in force, or -1.
  auto rewritecost = [&](int from, int to, int limit) {
    if (fgnow < 0) return -1;
    int cost = 0;
    for (int c = from; c < to; ++c) {
      cell v = shown[row * cols + c];
      unsigned char chr = static_cast<unsigned char>(v & 0xFF);
      unsigned char index = static_cast<unsigned char>(v >> 8);
      bool same = palette->bg[index] == bgnow && (cp437blank(chr) || palette->fg[index] == fgnow);
      if (!same) return -1;
      cost += glyphs[chr].length;
      if (cost > limit) return -1;
    }
    return cost;
  };

  enum { kJump, kForward, kRewrite, kNewline, kReturn } how = kJump;
  int best = col == 0 ? 3 + digitcount(static_cast<unsigned>(row + 1))
                      : 4 + digitcount(static_cast<unsigned>(row + 1)) +
                            digitcount(static_cast<unsigned>(col + 1));
  int from = 0;          // column the forward part starts at
  bool rewrite = false;  // forward part by rewriting
  auto tryforward = [&](int prefix, int start, decltype(how) kind) {
    if (col == start) {
      if (prefix < best) best = prefix, how = kind, from = start, rewrite = false;
      return;
    }
    int f = prefix + forwardcost(col - start);
    if (f < best) best = f, how = kind, from = start, rewrite = false;
    int r = rewritecost(start, col, best - prefix - 1);
    if (r >= 0 && prefix + r < best) best = prefix + r, how = kind, from = start, rewrite = true;
  };
  if (posknown && atrow == row && col > atcol) tryforward(0, atcol, kForward);
  if (posknown && atrow == row && col < atcol) tryforward(1, 0, kReturn);
  if (posknown && atrow + 1 == row) tryforward(2, 0, kNewline);

  if (how == kJump) {
    out.put("\033[");
    out.putnumber(static_cast<unsigned>(row + 1));
    if (col != 0) {
      out.put(';');
      out.putnumber(static_cast<unsigned>(col + 1));
    }
    out.put('H');
  } else {
    if (how == kReturn) out.put('\r');
    if (how == kNewline) out.put("\r\n", 2);
    if (col != from) {
      if (rewrite) {
        for (int c = from; c < col; ++c) {
          const utf8glyph &g = glyphs[shown[row * cols + c] & 0xFF];
          out.put(g.bytes, g.length);
        }
      } else {
        out.put("\033[");
        if (col - from != 1) out.putnumber(static_cast<unsigned>(col - from));
        out.put('C');
      }
    }
  }
  posknown = true;
  atrow = row;
  atcol = col;
}

// Sets the colour for a cell; a blank cell needs only the right background.
void termscreen::setcolour(outsink &out, unsigned char c, bool blank) {
  const sgrpalette &p = *palette;
  int f = p.fg[c], b = p.bg[c];
  if (fgnow < 0) {
    out.put("\033[");
    if (p.anybold) out.put(p.fgbold[f] ? "0;1;" : "0;");
    out.put(p.fgtext[f].text, p.fgtext[f].length);
    out.put(';');
    out.put(p.bgtext[b].text, p.bgtext[b].length);
    out.put('m');
    fgnow = f;
    bgnow = b;
    return;
  }
  bool fgchange = !blank && fgnow != f;
  bool bgchange = bgnow != b;
  if (!fgchange && !bgchange) return;
  out.put("\033[");
  if (fgchange) {
    if (p.fgbold[fgnow] != p.fgbold[f]) out.put(p.fgbold[f] ? "1;" : "22;");
    out.put(p.fgtext[f].text, p.fgtext[f].length);
  }
  if (fgchange && bgchange) out.put(';');
  if (bgchange) out.put(p.bgtext[b].text, p.bgtext[b].length);
  out.put('m');
  if (fgchange) fgnow = f;
  bgnow = b;
}

void termscreen::sendcell(outsink &out, int index) {
  int row = index / cols, col = index % cols;
  cell v = wanted[index];
  unsigned char chr = static_cast<unsigned char>(v & 0xFF);
  moveto(out, row, col);
  setcolour(out, static_cast<unsigned char>(v >> 8), cp437blank(chr));
  const utf8glyph &g = glyphs[chr];
  out.put(g.bytes, g.length);
  shown[index] = v;
  if (++atcol >= termcols) posknown = false;  // at the wrap margin the position is unsure
}

// When the whole screen should be one blank cell and much of it differs,
// erasing the display is cheaper than sending the cells.
bool termscreen::cleared(outsink &out) {
  int n = cols * rows;
  cell v = wanted[0];
  if (!cp437blank(static_cast<unsigned char>(v & 0xFF))) return false;
  int differing = 0;
  for (int i = 0; i < n; ++i) {
    if (wanted[i] != v) return false;
    differing += shown[i] != v;
  }
  if (differing <= 8) return false;
  setcolour(out, static_cast<unsigned char>(v >> 8), true);
  out.put("\033[2J");
  for (int i = 0; i < n; ++i) shown[i] = v;
  return true;
}

void termscreen::update(outsink &out) {
  if (!shown) return;
  int n = cols * rows;
  int first = 0;
  while (first < n && shown[first] == wanted[first]) ++first;
  bool changes = first < n;
  if (changes && cursorshown) {
    out.put(hidecursor);  // no cursor flying over the screen while it is drawn
    cursorshown = false;
  }
  if (changes && !cleared(out))
    for (int i = first; i < n; ++i)
      if (shown[i] != wanted[i]) sendcell(out, i);
  if (cursorwanted) {
    int r = cursorrow < rows ? cursorrow : rows - 1;
    int c = cursorcol < cols ? cursorcol : cols - 1;
    moveto(out, r < 0 ? 0 : r, c < 0 ? 0 : c);
    if (!cursorshown) out.put(showcursor);
    cursorshown = true;
  } else if (cursorshown) {
    out.put(hidecursor);
    cursorshown = false;
  }
}

}  // namespace ty::detail
