// PNM: the header spellings netpbm reads, comments wherever it allows them,
// and those it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoding.h"

using imagetest::decode;
using imagetest::Decoded;
using ty::image::pnmdecoder;

namespace {

TEST(Pnm, HeaderSpellingsAreReadAsNetpbmReadsThem) {
  // A comment runs from '#' to the end of its line (LF or CR) and stands for
  // white space, in the header and between the samples of a plain file. A
  // raw header ends in one white space character, or a comment with its
  // line end; any other character there is refused.
  const std::string raster = "\x0a\x14\x1e\x28";  // 10, 20, 30, 40
  const std::vector<unsigned char> samples = {10, 20, 30, 40};
  struct Case {
    std::string bytes;
    std::vector<unsigned char> pixels;  // empty when refused
  } cases[] = {
      {"P5 2 2 255\n" + raster, samples},
      {"P5 2 2 255#c\n" + raster, samples},
      {"P5 2 2 255#\n" + raster, samples},
      {"P5 2 2 255# a comment \r" + raster, samples},
      {"P5 2 2 255#c\r\n" + raster.substr(0, 3), {'\n', 10, 20, 30}},  // CR ends the header
      // The header ends at the space: the comment is samples.
      {"P5 2 2 255 #c\n" + raster.substr(0, 1), {'#', 'c', '\n', 10}},
      {"P5#c\n2 2 255\n" + raster, samples},
      {"P5\n# one\n# two\n2 2\n255\n" + raster, samples},
      {"P5 2#c\n2 255\n" + raster, samples},
      {"P5 2 2#c\r255\n" + raster, samples},
      {"P5\t2\r2\f255\v" + raster, samples},
      {"P4 2 2#c\n\x80\x40", {0, 255, 255, 0}},
      {"P2 2 2 255#c\n10#c\n20 #c\r30\n#c\n40", samples},
      {"P1 2#c\n2 1#c\n0#c\r0 1", {0, 255, 255, 0}},
      {"P5 2 2 255x" + raster, {}},
      {"P5 2 2 255", {}},
      {"P5 2 2 255#c", {}},
      {"P5 2 2#c\n", {}},
      {"P5 2 x 255\n" + raster, {}},
      {"P5 2 2 2#55\n" + raster, {}},  // the comment ends the number: samples above 2
  };
  for (const Case &c : cases) {
    Decoded d = decode(pnmdecoder, c.bytes);
    if (c.pixels.empty()) {
      EXPECT_TRUE(d.frames.empty()) << c.bytes;
      EXPECT_NE(d.error, "") << c.bytes;
      continue;
    }
    EXPECT_EQ(d.error, "") << c.bytes;
    EXPECT_EQ(d.frames.size(), 1u) << c.bytes;
    if (d.frames.size() != 1) continue;
    EXPECT_EQ(d.framew, 2) << c.bytes;
    EXPECT_EQ(d.frames[0], c.pixels) << c.bytes;
  }
}

}  // namespace
