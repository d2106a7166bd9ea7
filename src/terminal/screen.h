// What the terminal shows and what it should show, and the shortest byte
// stream that turns one into the other. Nothing here allocates or calls
// anything but write(2), so every operation is async-signal-safe.
#pragma once
#include <array>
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

// Colour cells (a screen in colour mode): cells whose colour index is
// kColourAttr (a code page 437 glyph) or kQuadrantAttr (a quadrant mask 0-15,
// 1 upper left, 2 upper right, 4 lower left, 8 lower right) take their
// foreground and background from a colour pair; every other cell from the
// palette, with pair 0.
constexpr unsigned char kColourAttr = 32, kQuadrantAttr = 33;
// A pair: foreground in bits 0-23, background in bits 24-47, each 0xRRGGBB or,
// with indexed colours, a 256-colour palette index.
using colourpair = std::uint64_t;
constexpr colourpair makepair(std::uint32_t fg, std::uint32_t bg) {
  return fg | static_cast<colourpair>(bg) << 24;
}
constexpr std::uint32_t pairfg(colourpair p) { return static_cast<std::uint32_t>(p & 0xFFFFFF); }
constexpr std::uint32_t pairbg(colourpair p) { return static_cast<std::uint32_t>(p >> 24 & 0xFFFFFF); }

// How the screen keeps each coloured glyph, so that cells that look the same
// compare equal: a glyph or its complement with the colours exchanged (the
// upper half block is the lower one swapped), a glyph that shows only its
// background (a space) or only its foreground (the full block). Index: the
// code page 437 code, or 256 + a quadrant mask.
struct colourshape {
  enum kind : unsigned char { glyph, swapped, background, foreground };
  unsigned char chr, attr;
  kind how;
};
extern const std::array<colourshape, 256 + 16> colourshapes;

// A coloured cell as the screen keeps it: one look, one form. A cell of one
// colour X is a space with the pair (X, X).
inline void colourcell(unsigned char chr, unsigned char attr, std::uint32_t fg, std::uint32_t bg,
                       cell &v, colourpair &p) {
  const colourshape s = colourshapes[attr == kQuadrantAttr ? 256 + (chr & 15) : chr];
  if (s.how == colourshape::background) fg = bg;
  if (s.how == colourshape::foreground) bg = fg;
  if (fg == bg) {
    v = makecell(' ', kColourAttr);
    p = makepair(fg, fg);
    return;
  }
  v = makecell(s.chr, s.attr);
  p = s.how == colourshape::swapped ? makepair(bg, fg) : makepair(fg, bg);
}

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

  // Colour mode (see kColourAttr): the pairs of the cells shown and wanted,
  // or null; whether the pairs hold palette indexes (SGR 38;5;n) rather than
  // 24-bit colours; the glyphs of the quadrant masks (null: no block
  // elements, so neither quadrants nor the full block).
  colourpair *shownpair = nullptr, *wantedpair = nullptr;
  bool indexed = false;
  const utf8glyph *quadrants = nullptr;

  // How cells look: colours and glyphs (UTF-8 code page 437 by default),
  // and the terminal's cursor visibility controls.
  const sgrpalette *palette = &consolepalette;
  const utf8glyph *glyphs = cp437glyphs.data();
  const char *hidecursor = "\033[?25l";
  const char *showcursor = "\033[?25h";

  // The terminal's cursor as far as known, and the colour in force (ids of
  // the palette, -1: unknown; in colour mode also colours, see
  // screencolours.cpp).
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
  // Colour mode from now on, with two arrays of cols * rows pairs; the cells
  // shown keep their look (coloured ones, whose pairs are not known, are sent
  // again). Undone by attach().
  void attachcolours(colourpair *shownbuf, colourpair *wantedbuf, bool indexedcolours,
                     const utf8glyph *quadrantglyphs);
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
  // Colour mode.
  int nextcolourchange(int from, int end) const;
  const utf8glyph &glyphof(cell v) const;
  const utf8glyph *complementof(cell v) const;
  const utf8glyph *asis(int index) const;
  int paramlength(int key, bool background) const;
  char *putparam(char *t, int key, bool background) const;
  void setkeys(outsink &out, int fg, int bg);
  struct cellform {
    const utf8glyph *glyph;
    int fg, bg;
    int fglen, bglen;
  };
  int formsof(int index, cellform *forms) const;
  void sendcolourcell(outsink &out, const cellform *mine, int nmine, const cellform *theirs, int ntheirs);
  void sendcolourchanges(outsink &out, int first);
  bool clearedcolours(outsink &out);
};

}  // namespace ty::detail
