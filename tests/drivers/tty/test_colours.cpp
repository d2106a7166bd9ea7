// Coloured cells for the shadow screen: the palette index of every entry and
// of colours between them, and the cells made from a context's buffers.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/tty/colours.h"
#include "render/colourtone.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

TEST(TtyColourCells, EveryPaletteEntryGivesItsIndexAndOthersTheNearest) {
  for (int i = kPaletteFirst; i < 256; ++i) EXPECT_EQ(paletteindex(paletteentries[i]), i) << i;
  struct Case {
    unsigned char rgb[3];
    int index;
  } cases[] = {
      {{1, 1, 1}, 16},         // next to black
      {{250, 250, 250}, 231},  // nearer white than the lightest ramp grey in linear light
      {{130, 130, 130}, 244},  // ramp grey 128
      {{255, 1, 0}, 196},      // next to red
      {{96, 136, 174}, 67},    // cube 95, 135, 175
  };
  for (const Case &k : cases) EXPECT_EQ(paletteindex(k.rgb), k.index) << int(k.rgb[0]);
}

// Palette cells keep pair 0; coloured ones their colours, 24-bit or as
// indexes, in the form the screen keeps them.
TEST(TtyColourCells, CellsFromTheBuffers) {
  const unsigned char chars[] = {'a', 0xDF, 'b', 12, 'c'};
  const unsigned char attrs[] = {TY_NORMAL, TY_COLOUR, TY_COLOUR, TY_QUADRANT, TY_GREY(1, 2)};
  const unsigned char colours[] = {
      9,   9,   9,   9,   9,   9,    // unused
      255, 0,   0,   0,   0,   255,  // upper half, red over blue
      95,  135, 175, 95,  135, 175,  // one colour
      0,   0,   0,   255, 255, 255,  // lower half quadrants, black over white
      9,   9,   9,   9,   9,   9,    // unused
  };
  cell v[5];
  colourpair p[5];
  makecolourcells(v, p, chars, attrs, colours, 5, false);
  EXPECT_EQ(v[0], makecell('a', TY_NORMAL));
  EXPECT_EQ(p[0], 0u);
  EXPECT_EQ(v[1], makecell(0xDC, TY_COLOUR));  // the lower half, blue over red
  EXPECT_EQ(p[1], makepair(0x0000FF, 0xFF0000));
  EXPECT_EQ(v[2], makecell(' ', TY_COLOUR));
  EXPECT_EQ(p[2], makepair(0x5F87AF, 0x5F87AF));
  EXPECT_EQ(v[3], makecell(0xDC, TY_COLOUR));
  EXPECT_EQ(p[3], makepair(0x000000, 0xFFFFFF));
  EXPECT_EQ(v[4], makecell('c', TY_GREY(1, 2)));
  EXPECT_EQ(p[4], 0u);
  makecolourcells(v, p, chars, attrs, colours, 5, true);
  EXPECT_EQ(p[1], makepair(21, 196));
  EXPECT_EQ(p[2], makepair(67, 67));
  EXPECT_EQ(p[3], makepair(16, 231));
}

}  // namespace
