// WebP: a canvas too large for any picture is refused from the header,
// before the decoder takes memory for it.
#include <gtest/gtest.h>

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

}  // namespace
