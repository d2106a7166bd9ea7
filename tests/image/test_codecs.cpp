// The codec libraries opened on first need, in a process that links none of
// them: a picture loads what its decoder reads with and nothing else; and the
// sRGB tables made at build time are what their maths computes.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "image/codecs.h"
#include "image/tone.h"
#include "lazy/library.h"
#include "tyimage.h"

namespace {

namespace codecs = ty::image::codecs;

// Whether the process has a shared object whose file name starts with `stem`.
bool loaded(const std::string &stem) {
  struct search {
    std::string stem;
    bool found = false;
  } s{stem};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *s = static_cast<search *>(data);
        const char *slash = std::strrchr(info->dlpi_name, '/');
        const char *file = slash ? slash + 1 : info->dlpi_name;
        s->found |= std::strncmp(file, s->stem.c_str(), s->stem.size()) == 0;
        return 0;
      },
      &s);
  return s.found;
}

// Opens and reads one picture: its frame's width x height, or "" when none came.
std::string show(const std::string &file) {
  char error[512];
  tyimage_options options = {};
  tyimage *im = tyimage_open(file.c_str(), &options, error, sizeof error);
  if (!im) return "";
  tyimage_frame frame;
  std::string size;
  if (tyimage_read(im, &frame) == 1)
    size = std::to_string(frame.width) + "x" + std::to_string(frame.height);
  tyimage_close(im);
  return size;
}

// A JPEG with an EXIF block recording orientation 6 (turned a quarter), written
// here: the library that writes EXIF would load the one that reads it.
std::string turned(const std::string &jpeg) {
  static const char app1[] =
      "\xff\xe1\x00\x22"                     // APP1, 34 bytes
      "Exif\0\0"                               // then a TIFF file:
      "II*\0\x08\0\0\0"                        // little-endian, first directory at 8
      "\x01\0"                                 // one entry:
      "\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"   // orientation, a short, 6
      "\0\0\0\0";                              // no next directory
  return jpeg.substr(0, 2) + std::string(app1, sizeof app1 - 1) + jpeg.substr(2);
}

// One test, in order: what is loaded can only grow within a process.
TEST(Codecs, EachPictureLoadsWhatItsDecoderReadsWith) {
  imagetest::Fixtures fx;
  ASSERT_TRUE(fx.make("convert -size 32x16 plasma:fractal -depth 8 -define png:color-type=2 "
                      "pic.png && convert pic.png -type Palette palette.png"));
  ASSERT_TRUE(fx.make("convert -size 32x16 plasma:fractal plain.jpg"));
  fx.write("turned.jpg", turned(imagetest::readfile(fx.path("plain.jpg"))));
  ASSERT_TRUE(fx.make("convert -size 32x16 plasma:fractal pic.gif"));
  ASSERT_TRUE(fx.make("convert -size 32x16 xc:gray pic.pgm"));
  ASSERT_TRUE(fx.make("convert -size 32x16 plasma:fractal pic.webp"));

  const char *stems[] = {"libjpeg.", "libexif.", "libspng.", "libdeflate.", "libwebp", "libgif."};
  for (const char *stem : stems) EXPECT_FALSE(loaded(stem)) << stem << " at the start";
  for (int lib = 0; lib < codecs::kLibraries; ++lib)
    EXPECT_FALSE(codecs::isopen(codecs::library(lib)));

  struct Step {
    const char *file, *size;
    std::vector<const char *> now;  // loaded after it, beyond those before
  } steps[] = {
      {"pic.pgm", "32x16", {}},
      {"pic.png", "32x16", {"libdeflate."}},  // the direct path reads it whole
      {"palette.png", "32x16", {"libspng."}},
      {"plain.jpg", "32x16", {"libjpeg."}},
      {"turned.jpg", "16x32", {"libexif."}},
      {"pic.gif", "32x16", {"libgif."}},
      {"pic.webp", "32x16", {"libwebp"}},
  };
  std::vector<std::string> expected;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.file);
    ASSERT_EQ(show(fx.path(step.file)), step.size);
    for (const char *stem : step.now) expected.push_back(stem);
    for (const char *stem : stems) {
      bool want = false;
      for (const std::string &e : expected) want |= e == stem;
      EXPECT_EQ(loaded(stem), want) << stem;
    }
  }
}

TEST(Codecs, ALibraryThatCannotBeLoadedIsNamedWithTheCause) {
  ty::lazy::library missing{"libtyimage-no-such-codec.so.7"};
  char why[512] = "";
  EXPECT_EQ(ty::lazy::open(missing, why, sizeof why), nullptr);
  EXPECT_EQ(std::string(why).rfind("libtyimage-no-such-codec.so.7 cannot be loaded (", 0), 0u)
      << why;
  EXPECT_NE(std::string(why).find("No such file"), std::string::npos) << why;
}

TEST(Tone, TablesMadeAtBuildTimeEqualTheirMaths) {
  std::vector<uint16_t> lin16(256);
  std::vector<float> linf(256);
  std::vector<uint8_t> enc(65536);
  ty::image::maketones(lin16.data(), linf.data(), enc.data());
  EXPECT_EQ(std::memcmp(lin16.data(), ty::image::srgbtolinear16, 256 * sizeof(uint16_t)), 0);
  EXPECT_EQ(std::memcmp(linf.data(), ty::image::srgbtolinearf, 256 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(enc.data(), ty::image::linear16tosrgb, 65536), 0);
  EXPECT_EQ(ty::image::srgbtolinear16[255], 65535);
  EXPECT_EQ(ty::image::linear16tosrgb[0], 0);
  EXPECT_EQ(ty::image::linear16tosrgb[65535], 255);
}

}  // namespace
