// WebP: a canvas too large for any picture is refused from the header,
// before the decoder takes memory for it; a still picture is decoded on its
// own, as the animation decoder shows the same picture, without its canvases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "decoding.h"
#include "fixtures.h"

using imagetest::decode;
using imagetest::Decoded;
using imagetest::Fixtures;
using ty::image::webpdecoder;

namespace {

class Webp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  Fixtures fx;
};

void putle(std::string &bytes, size_t at, unsigned value, int count) {
  for (int i = 0; i < count; i++) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

unsigned getle(const std::string &bytes, size_t at, int count) {
  unsigned v = 0;
  for (int i = count - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST_F(Webp, HugeCanvasIsRefusedFromItsHeader) {
  // Small files made by ImageMagick whose header then claims a huge size:
  // an animation's canvas (VP8X), a lossless and a lossy still. The
  // animation decoder would take two such canvases before any check.
  ASSERT_TRUE(fx.make("convert -delay 10 -size 1x1 xc:black xc:white -loop 0 "
                      "-define webp:lossless=true anim.webp"));
  ASSERT_TRUE(fx.make("convert -size 1x1 xc:gray -define webp:lossless=true lossless.webp"));
  ASSERT_TRUE(fx.make("convert -size 1x1 xc:gray -quality 50 lossy.webp"));
  std::string anim = imagetest::readfile(fx.path("anim.webp"));
  std::string lossless = imagetest::readfile(fx.path("lossless.webp"));
  std::string lossy = imagetest::readfile(fx.path("lossy.webp"));
  ASSERT_EQ(anim.compare(12, 4, "VP8X"), 0);
  ASSERT_EQ(lossless.compare(12, 4, "VP8L"), 0);
  ASSERT_EQ(lossy.compare(12, 4, "VP8 "), 0);
  // The files as made decode, so only the size refuses the crafted ones.
  for (const std::string *bytes : {&anim, &lossless, &lossy})
    ASSERT_EQ(decode(webpdecoder, *bytes).error, "");
  // VP8X: canvas width and height less one, 24 bits each.
  putle(anim, 24, 65536 - 1, 3);
  putle(anim, 27, 65535 - 1, 3);
  // VP8L: after its signature byte, 14 bits of width less one, 14 of height.
  unsigned bits = getle(lossless, 21, 4);
  putle(lossless, 21, (bits & ~0xfffffffu) | 16383u | 16383u << 14, 4);
  // VP8: after the frame tag and start code, 14 bits of width, 14 of height.
  size_t start = lossy.find("\x9d\x01\x2a");
  ASSERT_NE(start, std::string::npos);
  putle(lossy, start + 3, 16383, 2);
  putle(lossy, start + 5, 16383, 2);
  struct Case {
    const char *what;
    const std::string &bytes;
    const char *error;
  } cases[] = {
      {"animation", anim, "picture too large (65536 x 65535)"},
      {"lossless", lossless, "picture too large (16384 x 16384)"},
      {"lossy", lossy, "picture too large (16383 x 16383)"},
  };
  for (const Case &c : cases) {
    EXPECT_LE(c.bytes.size(), 200u) << c.what;
    // 64 MB is far below one canvas (1 to 17 GB), far above the file's needs.
    EXPECT_TRUE(imagetest::within(64 << 20, [&] {
      Decoded d = decode(webpdecoder, c.bytes);
      return d.frames.empty() && d.error == c.error;
    })) << c.what;
  }
}

TEST_F(Webp, StillShowsAsTheSameFrameOfAnAnimation) {
  // webpmux puts the still's own data in each frame of an animation, which
  // the animation decoder reads; the still is decoded on its own.
  if (!imagetest::have("webpmux")) GTEST_SKIP() << "webpmux is not installed";
  struct Still {
    const char *what, *size, *options;
    bool alpha;
  } stills[] = {
      {"lossy", "61x37", "-quality 80", false},
      {"lossy with alpha", "61x37", "-quality 70", true},
      {"lossless with alpha", "61x37", "-define webp:lossless=true", true},
      {"lossy, large", "901x607", "-quality 80", false},
      {"lossless with alpha, large", "901x607", "-define webp:lossless=true", true},
  };
  for (const Still &still : stills) {
    std::string size = still.size;
    std::string alpha = still.alpha ? " \\( -size " + size +
                                          " gradient:white-black \\) -compose copy_opacity "
                                          "-composite "
                                    : " ";
    ASSERT_TRUE(fx.make("convert -seed 4 -size " + size + " plasma:fractal" + alpha +
                        still.options + " still.webp"))
        << still.what;
    ASSERT_TRUE(fx.make("webpmux -frame still.webp +100 -frame still.webp +100 -loop 0 "
                        "-o anim.webp"))
        << still.what;
    const std::string bytes = imagetest::readfile(fx.path("still.webp"));
    const std::string anim = imagetest::readfile(fx.path("anim.webp"));
    for (int colour : {0, 1})
      for (int background : {0, 170}) {
        std::string what = std::string(still.what) + (colour ? " in colour" : " in grey") +
                           " on " + std::to_string(background);
        tyimage_options o{};
        o.colour = colour;
        o.background = background;
        Decoded a = decode(webpdecoder, anim, o, 1), d = decode(webpdecoder, bytes, o);
        ASSERT_EQ(a.error + d.error, "") << what;
        ASSERT_EQ(a.animated, 1) << what;
        EXPECT_EQ(d.animated, 0) << what;
        ASSERT_EQ(d.frames.size(), 1u) << what;
        EXPECT_EQ(d.warnings[0], "") << what;
        EXPECT_EQ(d.channels, colour ? 3 : 1) << what;
        EXPECT_EQ(d.framew, a.framew) << what;
        EXPECT_EQ(d.frames[0], a.frames[0]) << what;
      }
  }
}

TEST_F(Webp, StillTakesNoCanvasesNorItsDecodedRows) {
  // 2048 x 2048: the animation decoder's two canvases hold 32 MB, the grey
  // picture 4 MB; rows are made grey and given back as they come.
  ASSERT_TRUE(fx.make("convert -seed 3 -size 512x512 plasma:fractal -resize 2048x2048! "
                      "-quality 80 big.webp"));
  const std::string bytes = imagetest::readfile(fx.path("big.webp"));
  size_t growth = imagetest::peakgrowth([&] {
    Decoded d = decode(webpdecoder, bytes);
    return d.error.empty() && d.framew == 2048;
  });
  if (growth == SIZE_MAX) GTEST_SKIP() << "the peak of resident memory cannot be told here";
  // The picture is kept twice here (the decoder's frame and the copy).
  EXPECT_LT(growth, size_t{14} << 20);
}

}  // namespace
