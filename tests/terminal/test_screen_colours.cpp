// The shadow screen in colour mode: cells in their own colours as a terminal
// emulator shows them, at 24 bits and in the 256 colours, and the bytes the
// encoder chooses for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "drivers/tty/greys.h"
#include "terminal/screen.h"
#include "text/cp437.h"
#include "looks.h"
#include "tylib.h"
#include "vtscreen.h"

namespace {

using namespace ty::detail;

std::string text(const utf8glyph &g) { return std::string(g.bytes, g.length); }

// A shadow screen in colour mode with its own storage and a memory sink.
struct Screen {
  int cols, rows;
  std::vector<cell> shown, wanted;
  std::vector<colourpair> shownpairs, wantedpairs;
  std::vector<char> buffer;
  termscreen s;
  outsink out;

  Screen(int c, int r, bool indexed, const sgrpalette &palette)
      : cols(c), rows(r), shown(c * r), wanted(c * r), shownpairs(c * r), wantedpairs(c * r),
        buffer(c * r * 64 + 4096) {
    s.palette = &palette;
    s.attach(shown.data(), wanted.data(), cols, rows, cols);
    s.attachcolours(shownpairs.data(), wantedpairs.data(), indexed, quadrantglyphs.data());
    s.assumecolour(0);
    s.cursorwanted = s.cursorshown = false;
    out.data = buffer.data();
    out.capacity = buffer.size();
  }
  void colour(int row, int col, unsigned char chr, unsigned char attr, std::uint32_t fg, std::uint32_t bg) {
    const int i = row * cols + col;
    colourcell(chr, attr, fg, bg, wanted[i], wantedpairs[i]);
  }
  void plain(int row, int col, unsigned char chr, unsigned char attr) {
    const int i = row * cols + col;
    wanted[i] = makecell(chr, attr);
    wantedpairs[i] = 0;
  }
  std::string update() {
    out.length = 0;
    s.update(out);
    return std::string(out.data, out.length);
  }
};

// A colour as the tests compare it: 0xRRGGBB at 24 bits, the palette index
// in the 256 colours (the emulator's palette need not be xterm's).
// That of a palette part "38;2;r;g;b" or "38;5;n":
int colourof(const sgrpart &part) {
  int kind = 0, r = 0, g = 0, b = 0;
  std::string t(part.text, part.length);
  int n = std::sscanf(t.c_str(), "%*d;%d;%d;%d;%d", &kind, &r, &g, &b);
  if (n == 4 && kind == 2) return r << 16 | g << 8 | b;
  return n >= 2 && kind == 5 ? r : -1;
}

look wantedlook(const Screen &sc, int i) {
  const cell v = sc.wanted[i];
  const unsigned char chr = v & 0xFF, attr = v >> 8;
  const colourpair p = sc.wantedpairs[i];
  if (attr == kColourAttr || attr == kQuadrantAttr) {
    const utf8glyph &g = attr == kQuadrantAttr ? quadrantglyphs[chr] : cp437glyphs[chr];
    return lookof(text(g), static_cast<int>(pairfg(p)), static_cast<int>(pairbg(p)), false);
  }
  const sgrpalette &pal = *sc.s.palette;
  const int f = pal.fg[attr];
  return lookof(text(cp437glyphs[chr]), colourof(pal.fgtext[f]), colourof(pal.bgtext[pal.bg[attr]]), pal.fgbold[f]);
}

void expectlooks(const vtscreen &vt, const Screen &sc, bool indexed) {
  for (int r = 0; r < sc.rows; ++r)
    for (int c = 0; c < sc.cols; ++c) {
      look want = wantedlook(sc, r * sc.cols + c), got = shownlook(vt, r, c, indexed);
      ASSERT_EQ(got, want) << r << "," << c;
    }
}

struct DepthCase {
  bool indexed;
  colourdepth depth;  // of the palette of the plain cells
};
const DepthCase kDepths[] = {{false, colourdepth::direct}, {true, colourdepth::ramp256}};

// Random frames of coloured glyphs, quadrants, one-colour cells and plain
// palette cells (the bold font among them), from a few colours so that
// colours repeat and complements meet.
TEST(ScreenColours, RandomFramesShowExactlyTheWantedLooks) {
  constexpr int kCols = 31, kRows = 9;
  const unsigned char glyphs[] = {' ', 0, 255, 'a', '#', 0xB1, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};
  for (const DepthCase &d : kDepths) {
    sgrpalette greys;
    buildgreys(greys, d.depth, 5.3, 2.7);
    std::mt19937 rng(d.indexed ? 11 : 12);
    std::vector<std::uint32_t> colours;
    for (int k = 0; k < 6; ++k)
      colours.push_back(d.indexed ? 16 + rng() % 240 : rng() & 0xFFFFFF);
    for (int round = 0; round < 3; ++round) {
      Screen sc(kCols, kRows, d.indexed, greys);
      vtscreen vt(kRows, kCols);
      vt.feed("\033[" + std::string(greys.fgtext[greys.fg[0]].text) + ";" + greys.bgtext[greys.bg[0]].text +
              "m\033[2J");
      sc.s.assumecolour(0);
      sc.s.cursorwanted = round == 1;
      for (int frame = 0; frame < 40; ++frame) {
        int changes = std::uniform_int_distribution<int>(0, frame % 5 == 0 ? 300 : 15)(rng);
        for (int i = 0; i < changes; ++i) {
          int r = rng() % kRows, c = rng() % kCols;
          std::uint32_t f = colours[rng() % colours.size()], b = colours[rng() % colours.size()];
          switch (rng() % 4) {
            case 0: sc.plain(r, c, static_cast<unsigned char>(32 + rng() % 95), rng() % 32); break;
            case 1: sc.colour(r, c, glyphs[rng() % sizeof glyphs], kColourAttr, f, b); break;
            default: sc.colour(r, c, rng() % 16, kQuadrantAttr, f, b); break;
          }
        }
        if (frame % 13 == 7) sc.s.scrollup(1, 2, 6, 20, 2, makecell(' ', 0));
        if (frame % 17 == 16)  // the whole screen one colour: erased in it
          for (int i = 0; i < kCols * kRows; ++i)
            sc.colour(i / kCols, i % kCols, ' ', kColourAttr, colours[frame % 6], colours[frame % 6]);
        sc.s.cursorrow = frame % kRows;
        sc.s.cursorcol = frame * 5 % kCols;
        vt.feed(sc.update());
        expectlooks(vt, sc, d.indexed);
        EXPECT_EQ(sc.update(), "") << "nothing changed, nothing sent";
      }
    }
  }
}

}  // namespace

namespace {

constexpr std::uint32_t kA = 0x102030, kB = 0x405060, kC = 0xFF0000;

// One change of a frame: a coloured cell, or a palette cell (attr below 32).
struct Put {
  int row, col;
  unsigned char chr, attr;
  std::uint32_t fg, bg;
};
struct Step {
  std::vector<Put> puts;
  const char *bytes;  // what the update sends
  const char *why;
};

void runsteps(const std::vector<Step> &steps, bool indexed) {
  sgrpalette greys;
  buildgreys(greys, indexed ? colourdepth::ramp256 : colourdepth::direct, 5.3, 2.7);
  Screen sc(12, 3, indexed, greys);
  vtscreen vt(3, 12);
  vt.feed(std::string("\033[") + greys.fgtext[greys.fg[0]].text + ";" + greys.bgtext[greys.bg[0]].text + "m\033[2J");
  for (const Step &k : steps) {
    for (const Put &p : k.puts)
      if (p.attr < kColourAttr)
        sc.plain(p.row, p.col, p.chr, p.attr);
      else
        sc.colour(p.row, p.col, p.chr, p.attr, p.fg, p.bg);
    const std::string bytes = sc.update();
    EXPECT_EQ(bytes, k.bytes) << k.why;
    vt.feed(bytes);
    expectlooks(vt, sc, indexed);
  }
}

}  // namespace

// Each cell in the fewest bytes: only the colour that changes, in one SGR
// when both do, a complement glyph or a one-colour cell drawn in the colour
// already in force, nothing for a cell that looks as it did.
TEST(ScreenColours, EachCellTakesTheShortestForm) {
  const unsigned char T = kColourAttr, Q = kQuadrantAttr;
  runsteps(
      {
          {{{0, 0, 'A', T, kA, kB}}, "\033[1H\033[38;2;16;32;48;48;2;64;80;96mA", "both colours, one SGR"},
          {{{0, 1, 'B', T, kA, kB}}, "B", "the same colours"},
          {{{0, 2, 0xDF, T, kB, kA}}, "\xE2\x96\x84", "upper half swapped: the lower half as it is"},
          {{{0, 3, 0xDF, T, kA, kB}}, "\xE2\x96\x80", "the upper half"},
          {{{0, 4, ' ', T, kC, kB}}, " ", "a space needs only its background"},
          {{{0, 5, 0xDB, T, kA, kC}}, "\xE2\x96\x88", "a full block only its foreground"},
          {{{0, 6, 12, Q, kC, kC}}, "\033[48;2;255;0;0m ", "one colour: a space on it"},
          {{{0, 7, 'x', T, kC, kC}}, " ", "a glyph in its background's colour is a space"},
          {{{0, 8, 'y', T, kB, kC}}, "\033[38;2;64;80;96my", "the foreground alone"},
          {{{0, 9, 6, Q, kC, kB}}, "\xE2\x96\x9A", "a quadrant by its complement"},
          {{}, "", "nothing changed"},
          {{{0, 9, 9, Q, kB, kC}, {0, 2, 12, Q, kA, kB}}, "", "the same looks in other forms"},
          {{{2, 5, 'z', T, kA, kB}}, "\033[3;6H\033[38;2;16;32;48;48;2;64;80;96mz", "a jump"},
          {{{2, 6, 'q', TY_BOLDFONT, 0, 0}}, "\033[1;38;2;164;164;164;48;2;0;0;0mq", "a palette cell in bold"},
          {{{2, 7, 'r', T, kA, kB}}, "\033[22;38;2;16;32;48;48;2;64;80;96mr", "and out of bold"},
          {{{2, 9, 's', T, kA, kB}}, "\033[Cs", "one cell skipped"},
          {{{1, 0, ' ', TY_NORMAL, 0, 0}, {1, 1, 'n', TY_NORMAL, 0, 0}}, "\033[2H\033[38;2;164;164;164;48;2;0;0;0m n",
           "palette cells among coloured ones"},
      },
      false);
  runsteps(
      {
          {{{0, 0, 'A', T, 196, 21}}, "\033[1H\033[38;5;196;48;5;21mA", "palette indexes"},
          {{{0, 1, 7, Q, 21, 196}}, "\xE2\x96\x97", "a complement"},
          {{{0, 2, 'b', T, 196, 232}}, "\033[48;5;232mb", "the background alone"},
      },
      true);
}
