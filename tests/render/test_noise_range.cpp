// Noise amplitudes up to the ends of int: each quarter gets its noise added
// in full range and saturated, never a sum that wraps around.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

TEST(NoiseRange, AmplitudesNearTheEndsOfIntSaturate) {
  const int amplitudes[] = {INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1, 1 << 30, -(1 << 30), 3};
  const int32_t seeds[] = {0, 1, -1, 123456789, INT32_MIN, INT32_MAX, -740551042};
  const int pixels[4] = {0, 100, 200, 255};
  for (int amplitude : amplitudes)
    for (int32_t seed : seeds) {
      SCOPED_TRACE(testing::Message() << "amplitude " << amplitude << " seed " << seed);
      // The quarters as noise makes them, worked out in 64 bits.
      int32_t s = int32_t(uint32_t(seed) * 1103515245u + 12345u);
      int noisy[4];
      for (int q = 0; q < 4; q++) {
        int64_t v = pixels[q] + int64_t(s >> (8 * q)) % amplitude - amplitude / 2;
        noisy[q] = v < 0 ? 0 : v > 255 ? 255 : int(v);
      }
      rendertest::Screen withnoise(&ty_font16, TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK, 1, 1);
      withnoise.cell(0, 0, pixels[0], pixels[1], pixels[2], pixels[3]);
      ty_renderparams rp = {0, 0, 1.0f, 0, 0, amplitude};
      ty::detail::noisestate = seed;
      ty_render(withnoise.c, &rp, 0, 0, 1, 1);
      EXPECT_EQ(ty::detail::noisestate, s);

      rendertest::Screen expected(&ty_font16, TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK, 1, 1);
      expected.cell(0, 0, noisy[0], noisy[1], noisy[2], noisy[3]);
      rp.randomval = 0;
      ty_render(expected.c, &rp, 0, 0, 1, 1);
      EXPECT_EQ(withnoise.code(0, 0), expected.code(0, 0));
    }
}

}  // namespace
