// The code page 437 table: a printable glyph for every code, and the way back
// from a code point.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/cp437.h"

namespace {

using namespace ty::detail;

std::string glyphof(int code) {
  const utf8glyph &g = cp437glyphs[code];
  return std::string(g.bytes, g.length);
}

TEST(Cp437, EveryCodeHasAPrintableGlyph) {
  std::set<std::string> seen;
  for (int code = 0; code < 256; ++code) {
    std::string g = glyphof(code);
    ASSERT_GE(g.size(), 1u);
    for (unsigned char b : g) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << code;
    if (code != 0) {
      EXPECT_TRUE(seen.insert(g).second) << "duplicate glyph for " << code;
    }
  }
  EXPECT_EQ(glyphof(0), " ");
  EXPECT_EQ(glyphof(1), "\u263A");
  EXPECT_EQ(glyphof(10), "\u25D9");
  EXPECT_EQ(glyphof(27), "\u2190");
  EXPECT_EQ(glyphof(127), "\u2302");
  EXPECT_EQ(glyphof(0x82), "\u00E9");
  EXPECT_EQ(glyphof(0xB0), "\u2591");
  EXPECT_EQ(glyphof(0xDB), "\u2588");
  EXPECT_EQ(glyphof(0xE1), "\u00DF");
  EXPECT_EQ(glyphof(0xFF), "\u00A0");
}

TEST(Cp437, ReverseLookup) {
  EXPECT_EQ(cp437fromunicode('A'), 'A');
  EXPECT_EQ(cp437fromunicode(' '), 32);
  EXPECT_EQ(cp437fromunicode(0x00E9), 0x82);
  EXPECT_EQ(cp437fromunicode(0x2588), 0xDB);
  EXPECT_EQ(cp437fromunicode(0x263A), 1);
  EXPECT_EQ(cp437fromunicode(0x20AC), -1);  // the euro sign is not in the code page
  EXPECT_EQ(cp437fromunicode(0), -1);
}

}  // namespace
