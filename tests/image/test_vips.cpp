// The vips plugin through its record: alpha composited in linear light at
// the scale of the samples it loads, in grey and in colour, as the built-in
// decoders composite.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decoding.h"
#include "fixtures.h"

namespace {

// The plugin's decoder, loaded from beside the library; null when it is not built.
const tyimage_decoder *vips() {
#ifdef VIPS_PLUGIN
  static void *module = dlopen(VIPS_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  auto entry = module ? reinterpret_cast<tyimage_plugin_entry>(dlsym(module, TYIMAGE_PLUGIN_ENTRY))
                      : nullptr;
  return entry ? entry() : nullptr;
#else
  return nullptr;
#endif
}

TEST(Vips, AlphaIsCompositedInLinearLightAtTheSamplesOwnScale) {
  const tyimage_decoder *decoder = vips();
  if (!decoder) GTEST_SKIP() << "the vips plugin is not built";
  if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  imagetest::Fixtures fx;
  const int w = 32, h = 32;
  struct Kind {
    int depth;
    const char *tupletype;
  } kinds[] = {{2, "GRAYSCALE_ALPHA"}, {4, "RGB_ALPHA"}};
  // Pictures that libvips reads at 8 and at 16 bits: TIFF, and PAM
  // (through ImageMagick, which reads those two depths of it as stored).
  for (const Kind &kind : kinds)
    for (int bits : {8, 16}) {
      int maxval = (1 << bits) - 1;
      std::vector<int> samples = imagetest::alpharamps(w, h, kind.depth, maxval);
      fx.write("a.pam", imagetest::pam(w, h, kind.depth, maxval, kind.tupletype, samples));
      ASSERT_TRUE(fx.make("convert a.pam a.tif"));
      for (const char *name : {"a.pam", "a.tif"}) {
        std::string bytes = imagetest::readfile(fx.path(name));
        for (int background : {0, 200})
          for (int colour : {0, 1}) {
            std::string what = std::string(kind.tupletype) + " of " + std::to_string(bits) +
                               " bits in " + name + " on " + std::to_string(background) +
                               (colour ? " in colour" : "");
            imagetest::Decoded d = imagetest::decode(
                *decoder, bytes, {.background = background, .colour = colour});
            ASSERT_EQ(d.error, "") << what;
            ASSERT_EQ(d.frames.size(), 1u) << what;
            bool rgb = colour && kind.depth == 4;
            EXPECT_EQ(d.channels, rgb ? 3 : 1) << what;
            std::vector<double> want =
                imagetest::composited(samples, kind.depth, maxval, background, rgb);
            ASSERT_EQ(d.frames[0].size(), want.size()) << what;
            double worst = 0;
            for (size_t i = 0; i < want.size(); i++)
              worst = std::max(worst, std::abs(d.frames[0][i] - want[i]));
            // Only the rounding of the eight-bit result (and of the tables).
            EXPECT_LE(worst, 0.6) << what;
          }
      }
    }
}

}  // namespace
