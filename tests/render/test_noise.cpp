// The noise sequence of a fresh library: this executable holds one test, so that it
// runs with the random state as loaded.
#include <gtest/gtest.h>

#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

TEST(Noise, FreshSequence) {
  ASSERT_EQ(ty::detail::noisestate, 0);
  rendertest::Screen s(&ty_font16, TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK, 2, 1);

  // Width 1 means half 0: no noise and no step of the state.
  s.cell(0, 0, 100, 100, 100, 100);
  s.cell(1, 0, 120, 120, 120, 120);
  ty_renderparams quiet = {0, 0, 1.0f, 0, 0, 1};
  ty_render(s.c, &quiet, 0, 0, 2, 1);
  EXPECT_EQ(ty::detail::noisestate, 0);
  std::string plain = s.cells();

  // Width 32: the first cell gets +9, 0, -16, -16 (state 12345), the second
  // -18, -26, -20, -29 (state -740551042), upper left, upper right, lower left, lower right.
  ty_renderparams noisy = {0, 0, 1.0f, 0, 0, 32};
  ty_render(s.c, &noisy, 0, 0, 2, 1);
  EXPECT_EQ(ty::detail::noisestate, -740551042);
  std::string withnoise = s.cells();
  EXPECT_NE(withnoise, plain);

  s.cell(0, 0, 109, 100, 84, 84);
  s.cell(1, 0, 102, 94, 100, 91);
  ty_renderparams none = {0, 0, 1.0f, 0, 0, 0};
  ty_render(s.c, &none, 0, 0, 2, 1);
  EXPECT_EQ(s.cells(), withnoise);
  EXPECT_EQ(ty::detail::noisestate, -740551042);

  // The state is library-wide: another context goes on from it.
  rendertest::Screen other(&ty_font8, TY_NORMAL_MASK, 1, 1);
  ty_render(other.c, &noisy, 0, 0, 1, 1);
  EXPECT_EQ(ty::detail::noisestate, int32_t(uint32_t(-740551042) * 1103515245u + 12345u));
}

}  // namespace
