// PNM and PAM: the header spellings netpbm reads, comments wherever it
// allows them, and those it refuses; PAM's alpha at every depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoding.h"
#include "fixtures.h"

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

namespace {

TEST(Pnm, PamHeadersAreReadAsNetpbmWritesThemAndOtherTupleTypesRefused) {
  const std::string grey = "\x0a\x14\x1e\x28";
  const std::vector<unsigned char> samples = {10, 20, 30, 40};
  struct Case {
    std::string bytes;
    std::vector<unsigned char> pixels;  // empty when refused
  } cases[] = {
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n" + grey, samples},
      // Comments, blank lines, any order, no tuple type (the depth tells).
      {"P7\n# made by hand\nMAXVAL 255\n\nDEPTH 1\nHEIGHT 2\nWIDTH 2\nENDHDR\n" + grey, samples},
      // BLACKANDWHITE: 1 is white, unlike P1 and P4.
      {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n\x01" +
           std::string(1, '\0'),
       {255, 0}},
      // RGB made grey by its luminance in linear light.
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\xff" + std::string(2, '\0'),
       {127}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 5\nMAXVAL 255\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 65536\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nMAXVAL 255\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nCOLOURS 3\nENDHDR\n" + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR " + grey, {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n", {}},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + grey.substr(0, 3), {}},
      // A sample above the maximum value.
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 30\nENDHDR\n" + grey, {}},
  };
  for (const Case &c : cases) {
    Decoded d = decode(pnmdecoder, c.bytes);
    if (c.pixels.empty()) {
      EXPECT_TRUE(d.frames.empty()) << c.bytes;
      EXPECT_NE(d.error, "") << c.bytes;
      continue;
    }
    EXPECT_EQ(d.error, "") << c.bytes;
    ASSERT_EQ(d.frames.size(), 1u) << c.bytes;
    EXPECT_EQ(d.frames[0], c.pixels) << c.bytes;
  }
}

TEST(Pnm, PamAlphaIsCompositedAtItsOwnScaleAtEveryDepth) {
  // One picture of grey (or colour) and alpha ramps stored at every depth
  // from 1 to 16 bits: each pixel is its linear light times alpha over the
  // background's, alpha taken as a fraction of that file's maximum value,
  // whatever the depth, in grey and in colour frames.
  const int w = 32, h = 32;
  struct Kind {
    int depth;
    const char *tupletype;
  } kinds[] = {{2, "GRAYSCALE_ALPHA"}, {4, "RGB_ALPHA"}};
  for (const Kind &kind : kinds)
    for (int bits = 1; bits <= 16; bits++) {
      int maxval = (1 << bits) - 1;
      std::vector<int> samples = imagetest::alpharamps(w, h, kind.depth, maxval);
      std::string file = imagetest::pam(w, h, kind.depth, maxval, kind.tupletype, samples);
      for (int background : {0, 200})
        for (int colour : {0, 1}) {
          std::string what = std::string(kind.tupletype) + " of " + std::to_string(bits) +
                             " bits on " + std::to_string(background) +
                             (colour ? " in colour" : "");
          Decoded d = decode(pnmdecoder, file, {.background = background, .colour = colour});
          ASSERT_EQ(d.error, "") << what;
          ASSERT_EQ(d.frames.size(), 1u) << what;
          bool rgb = colour && kind.depth == 4;
          EXPECT_EQ(d.channels, rgb ? 3 : 1) << what;
          std::vector<double> want = imagetest::composited(samples, kind.depth, maxval,
                                                           background, rgb);
          ASSERT_EQ(d.frames[0].size(), want.size()) << what;
          double worst = 0;
          for (size_t i = 0; i < want.size(); i++)
            worst = std::max(worst, std::abs(d.frames[0][i] - want[i]));
          // Only the rounding of the eight-bit result (and of the tables).
          EXPECT_LE(worst, 0.6) << what;
        }
    }
}

}  // namespace
