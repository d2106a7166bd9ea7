// The terminal display's greys: the escapes at each colour depth, the grey
// pairs as a terminal emulator shows them, and a rendered ramp whose shown
// brightness rises steadily.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/tty/greys.h"
#include "terminal/screen.h"
#include "tylib.h"
#include "vtscreen.h"

namespace {

using namespace ty::detail;

std::string fgof(const sgrpalette &p, int attr) { return p.fgtext[p.fg[attr]].text; }
std::string bgof(const sgrpalette &p, int attr) { return p.bgtext[p.bg[attr]].text; }

struct EscapeCase {
  colourdepth depth;
  double dimmul, boldmul;
  int attr;
  const char *fg, *bg;
};

TEST(Greys, EscapesAtEachDepthFollowTheMultipliers) {
  const auto direct = colourdepth::direct, ramp = colourdepth::ramp256, sixteen = colourdepth::sixteen;
  const EscapeCase cases[] = {
      {direct, 5.3, 2.7, TY_NORMAL, "38;2;164;164;164", "48;2;0;0;0"},
      {direct, 5.3, 2.7, TY_DIM, "38;2;75;75;75", "48;2;0;0;0"},
      {direct, 5.3, 2.7, TY_BOLD, "38;2;255;255;255", "48;2;0;0;0"},
      {direct, 5.3, 2.7, TY_BOLDFONT, "38;2;164;164;164", "48;2;0;0;0"},
      {direct, 5.3, 2.7, TY_REVERSE, "38;2;0;0;0", "48;2;164;164;164"},
      {direct, 5.3, 2.7, TY_SPECIAL, "38;2;0;0;0", "48;2;164;164;164"},
      {direct, 5.3, 2.7, TY_GREY(1, 2), "38;2;85;85;85", "48;2;170;170;170"},
      {direct, 5.3, 2.7, 9, "38;2;164;164;164", "48;2;0;0;0"},  // unknown: normal
      {direct, 1.0, 1.0, TY_DIM, "38;2;255;255;255", "48;2;0;0;0"},
      {direct, 2.0, 4.0, TY_NORMAL, "38;2;137;137;137", "48;2;0;0;0"},
      {ramp, 5.3, 2.7, TY_NORMAL, "38;5;248", "48;5;16"},
      {ramp, 5.3, 2.7, TY_DIM, "38;5;239", "48;5;16"},
      {ramp, 5.3, 2.7, TY_BOLD, "38;5;231", "48;5;16"},
      {ramp, 5.3, 2.7, TY_REVERSE, "38;5;16", "48;5;248"},
      {ramp, 5.3, 2.7, TY_GREY(1, 2), "38;5;240", "48;5;248"},
      {sixteen, 5.3, 2.7, TY_NORMAL, "37", "40"},
      {sixteen, 5.3, 2.7, TY_DIM, "90", "40"},
      {sixteen, 5.3, 2.7, TY_BOLD, "97", "40"},
      {sixteen, 5.3, 2.7, TY_REVERSE, "30", "47"},
      {sixteen, 5.3, 2.7, TY_GREY(1, 2), "90", "47"},
      {sixteen, 5.3, 2.7, TY_GREY(3, 0), "97", "40"},
  };
  for (const EscapeCase &k : cases) {
    sgrpalette p;
    buildgreys(p, k.depth, k.dimmul, k.boldmul);
    EXPECT_EQ(fgof(p, k.attr), k.fg) << int(k.depth) << " attr " << k.attr << " " << k.boldmul;
    EXPECT_EQ(bgof(p, k.attr), k.bg) << int(k.depth) << " attr " << k.attr;
  }
  sgrpalette p;
  buildgreys(p, direct, 5.3, 2.7);
  EXPECT_TRUE(p.fgbold[p.fg[TY_BOLDFONT]]);
  EXPECT_FALSE(p.fgbold[p.fg[TY_NORMAL]]);
  EXPECT_EQ(depthof(8, true), direct);
  EXPECT_EQ(depthof(256, false), ramp);
  EXPECT_EQ(depthof(8, false), sixteen);
}

// Cells drawn through a palette into a terminal emulator.
struct Shown {
  std::vector<cell> shown, wanted;
  std::vector<char> bytes;
  termscreen s;
  outsink out;
  vtscreen vt;
  Shown(int cols, int rows, const sgrpalette &p)
      : shown(cols * rows), wanted(cols * rows), bytes(1 << 20), vt(rows, cols) {
    s.palette = &p;
    s.attach(shown.data(), wanted.data(), cols, rows, cols);
    s.cursorwanted = false;
    out.data = bytes.data();
    out.capacity = bytes.size();
  }
  void draw() {
    out.length = 0;
    s.update(out);
    vt.feed(out.data, out.length);
  }
};

// The sixteen pairs drawn into the emulator: direct colour as the exact
// greys, the others as palette indexes (the 256-colour ramp's levels differ
// between emulators; xterm's 88 and 168 are the nearest to 85 and 170).
TEST(Greys, AllSixteenPairsShowTheirGreys) {
  struct Depth {
    colourdepth depth;
    int shown[4];  // each standard grey as 0xRRGGBB (direct) or palette index
  } depths[] = {{colourdepth::direct, {0, 0x555555, 0xAAAAAA, 0xFFFFFF}},
                {colourdepth::ramp256, {16, 240, 248, 231}},
                {colourdepth::sixteen, {0, 8, 7, 15}}};
  for (const Depth &d : depths) {
    sgrpalette p;
    buildgreys(p, d.depth, 5.3, 2.7);
    Shown sc(16, 1, p);
    for (int i = 0; i < 16; ++i) sc.wanted[i] = makecell('#', static_cast<unsigned char>(16 + i));
    sc.draw();
    bool direct = d.depth == colourdepth::direct;
    for (int f = 0; f < 4; ++f)
      for (int b = 0; b < 4; ++b) {
        int col = 4 * f + b;
        EXPECT_EQ(direct ? sc.vt.rgb(0, col, true) : sc.vt.foreground(0, col), d.shown[f])
            << int(d.depth) << " pair " << f << b;
        EXPECT_EQ(direct ? sc.vt.rgb(0, col, false) : sc.vt.background(0, col), d.shown[b])
            << int(d.depth) << " pair " << f << b;
      }
  }
}

double linear(int level) {
  double s = level / 255.0;
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// Share of a glyph's pixels that are set in the 16-row font.
double coverage(unsigned char code) {
  int bits = 0;
  for (int row = 0; row < 16; ++row) bits += __builtin_popcount(ty_font16.data[code * 16 + row]);
  return bits / 128.0;
}

TEST(Greys, RenderedRampRisesSteadilyOnScreen) {
  constexpr int kCols = 128, kRows = 8;
  ty_displayparams params = ty_defparams;
  params.width = kCols;
  params.height = kRows;
  ty_context *c = ty_init(&mem_d, &params, nullptr);
  ASSERT_NE(c, nullptr);
  for (int y = 0; y < c->imgheight; ++y)
    for (int x = 0; x < c->imgwidth; ++x) c->imagebuffer[y * c->imgwidth + x] = static_cast<unsigned char>(x);
  ty_renderparams r = ty_defrenderparams;
  r.dither = 0;
  ty_render(c, &r, 0, 0, kCols, kRows);

  sgrpalette p;
  buildgreys(p, colourdepth::direct, c->params.dimmul, c->params.boldmul);
  Shown sc(kCols, kRows, p);
  for (int i = 0; i < kCols * kRows; ++i) sc.wanted[i] = makecell(c->textbuffer[i], c->attrbuffer[i]);
  sc.draw();
  // Shown brightness per column: glyph share in the foreground grey, the
  // rest in the background grey.
  double previous = -1;
  for (int x = 0; x < kCols; ++x) {
    double sum = 0;
    for (int y = 0; y < kRows; ++y) {
      double cov = coverage(c->textbuffer[y * kCols + x]);
      sum += cov * linear(sc.vt.rgb(y, x, true) & 0xFF) + (1 - cov) * linear(sc.vt.rgb(y, x, false) & 0xFF);
    }
    double level = sum / kRows;
    EXPECT_GE(level, previous - 0.01) << "column " << x;
    previous = level;
  }
  EXPECT_GT(previous, 0.3);  // the ramp reaches the bright end
  ty_close(c);
}

}  // namespace
