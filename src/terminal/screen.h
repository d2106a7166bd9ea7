// What the terminal shows and what it should show, and the shortest byte
// stream that turns one into the other. Nothing here allocates or calls
// anything but write(2), so every operation is async-signal-safe.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/cp437.h"

namespace ty::detail {

// Output bytes gathered in a fixed buffer and written to a descriptor when
// the buffer is full or flush() is called. Descriptor -1 only counts.
struct outsink {
  char *data = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  int fd = -1;
  std::size_t total = 0;  // bytes handed to the descriptor so far
  std::size_t writes = 0; // write(2) calls (counted also without a descriptor)
  int error = 0;          // errno of the first write that failed, 0 if none

  void put(const char *bytes, std::size_t count) {
    if (capacity - length >= count) {
      for (std::size_t i = 0; i < count; ++i) data[length + i] = bytes[i];
      length += count;
    } else {
      putslow(bytes, count);
    }
  }
  void put(const char *text);  // zero-terminated
  void put(char byte) {
    if (length < capacity)
      data[length++] = byte;
    else
      putslow(&byte, 1);
  }
  // A glyph of 1 to 3 bytes.
  void put(const utf8glyph &g) {
    if (capacity - length >= 3) {
      data[length] = g.bytes[0];
      data[length + 1] = g.bytes[1];
      data[length + 2] = g.bytes[2];
      length += g.length;
    } else {
      putslow(g.bytes, g.length);
    }
  }
  void putnumber(unsigned value);
  void flush();

 private:
  void putslow(const char *bytes, std::size_t count);
  void noteerror(int e);
};

// A cell: character code in the low byte, colour index in the high byte.
using cell = std::uint16_t;
constexpr cell makecell(unsigned char chr, unsigned char colour) {
  return static_cast<cell>(chr | colour << 8);
}
constexpr cell kBlankCell = makecell(' ', 0x07);

// Cells from a character and a colour index (attribute) buffer.
void makecells(cell *to, const unsigned char *chars, const unsigned char *colours, std::size_t count);

// The console colour byte as SGR parameters: foreground 30-37/90-97,
// background 40-47/100-107 (console colour order blue = 1, ANSI order red = 1).
int sgrforeground(unsigned char colour);
int sgrbackground(unsigned char colour);

// SGR parameters of a foreground or a background, without ESC [ and m.
struct sgrpart {
  unsigned char length;
  char text[23];
};

// How colour indexes look: each is a foreground and a background, known by
// ids (equal ids look the same), and the parameters that set them. A
// foreground may also want the bold font (SGR 1, undone by 22).
struct sgrpalette {
  std::uint8_t fg[256], bg[256];  // ids by colour index
  sgrpart fgtext[256], bgtext[256];  // parameters by id
  bool fgbold[256];                  // by foreground id
  bool anybold;
};

// The console's palette: the colour index is the console colour byte.
extern const sgrpalette consolepalette;

struct termscreen {
  cell *shown = nullptr;   // what the terminal displays
  cell *wanted = nullptr;  // what it should display
  int cols = 0, rows = 0;
  int termcols = 0;  // width of the terminal itself (wrap column)

  // How cells look: colours and glyphs (UTF-8 code page 437 by default),
  // and the terminal's cursor visibility controls.
  const sgrpalette *palette = &consolepalette;
  const utf8glyph *glyphs = cp437glyphs.data();
  const char *hidecursor = "\033[?25l";
  const char *showcursor = "\033[?25h";

  // The terminal's cursor as far as known, and the colour in force (ids of
  // the palette, -1: unknown).
  bool posknown = false;
  int atrow = 0, atcol = 0;
  int fgnow = -1, bgnow = -1;

  // The console cursor: where it should be and whether it is shown.
  int cursorrow = 0, cursorcol = 0;
  bool cursorwanted = true;
  bool cursorshown = true;

  // Takes the two arrays (cols * rows each). The terminal is assumed to show
  // blank cells, its cursor at an unknown place and no colour known.
  void attach(cell *shownbuf, cell *wantedbuf, int width, int height, int terminalwidth);
  // `count` cells given as character and colour byte pairs, from (row, col)
  // on, continuing on the next rows; what passes the end is dropped.
  void write(const unsigned char *pairs, int count, int row, int col);
  // Moves rows top..bottom of columns left..right up by `lines`, filling what
  // is vacated with `fill`; limits beyond the screen mean its edge.
  void scrollup(int top, int left, int bottom, int right, int lines, cell fill);
  // Sends what changed since the last update, then puts the cursor in place.
  void update(outsink &out);

  // The terminal shows colour index `index` now (or, with -1, something unknown).
  void assumecolour(int index);
  // The terminal shows blank cells of colour index `index`, its cursor at an
  // unknown place (after erasing it).
  void assumeblank(int index);

 private:
  void moveto(outsink &out, int row, int col);
  void setcolour(outsink &out, unsigned char c, bool blank);
  void sendcell(outsink &out, int row, int col, cell v);
  void sendchanges(outsink &out, int first);
  bool cleared(outsink &out);
};

}  // namespace ty::detail
