// Allocation failures of the table build, the error rows and the wide loop's scratch.
#include <gtest/gtest.h>

#include <string>

#include "failalloc.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

using failalloc::arm;
using failalloc::disarm;

constexpr int kMask = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;

class RenderOom : public ::testing::Test {
 protected:
  void TearDown() override { disarm(); }
};

// A renderer that cannot get a table writes nothing and leaks nothing; the next
// call builds the table and renders.
// Both builds, the classic one and the grey-pair one, ready-made (the default font)
// and built here (another font): the records, the table, the fill table, and for a
// build its work.
TEST_F(RenderOom, TableBuildFailsAtEveryAllocation) {
  for (int which = 0; which < 8; ++which) {
    int failures = 0;
    int mask = which % 4 < 2 ? kMask : kMask | TY_GREYS;
    const ty_font *font = which < 4 ? &ty_font16 : &ty_font8;
    for (int n = 1;; ++n) {
      rendertest::Screen s(font, mask, 9, 4);
      rendertest::photo(s.c);
      s.mark();
      std::string marked = s.cells();
      ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
      arm(n);
      if (which % 2)
        ty_fastrender(s.c, 0, 0, 9, 4);
      else
        ty_render(s.c, &p, 0, 0, 9, 4);
      disarm();
      if (s.c->table) {
        EXPECT_NE(s.cells(), marked);
        break;
      }
      ++failures;
      EXPECT_EQ(s.cells(), marked) << "mask " << mask << " allocation " << n;
      EXPECT_EQ(s.c->filltable, nullptr);
      EXPECT_EQ(s.c->glyphparams, nullptr);
      EXPECT_EQ(failalloc::live(), 0) << "leak when allocation " << n << " fails";
      if (which % 2)
        ty_fastrender(s.c, 0, 0, 9, 4);
      else
        ty_render(s.c, &p, 0, 0, 9, 4);
      ASSERT_NE(s.c->table, nullptr);
      EXPECT_NE(s.cells(), marked);
    }
    EXPECT_GE(failures, font == &ty_font16 ? 3 : 4);
  }
}

// The colour renderer's glyph set: while it cannot be built nothing is written and
// nothing leaks; then it renders. Without error rows the palette's
// Floyd-Steinberg falls back to error distribution, as the grey renderers do.
// The set comes ready-made for the default font and is built for another.
TEST_F(RenderOom, ColourGlyphSetAndErrorRows) {
  constexpr int kColours = kMask | TY_COLOURS | TY_EIGHT | TY_QUADRANTS | TY_PALETTE256;
  for (const ty_font *font : {&ty_font16, &ty_font8}) {
    int failures = 0;
    for (int n = 1;; ++n) {
      rendertest::Screen s(font, kColours, 9, 4);
      rendertest::photo(s.c);
      s.mark();
      std::string marked = s.cells();
      ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
      arm(n);
      ty_render(s.c, &p, 0, 0, 9, 4);
      disarm();
      if (s.cells() != marked) break;
      ++failures;
      EXPECT_EQ(failalloc::live(), 0) << "leak when allocation " << n << " fails";
      ty_render(s.c, &p, 0, 0, 9, 4);
      EXPECT_NE(s.cells(), marked);
    }
    EXPECT_GE(failures, font == &ty_font16 ? 1 : 2);  // the set and the texture's scratch
  }

  rendertest::Screen s(&ty_font16, kColours, 30, 8);
  rendertest::photo(s.c);
  ty_renderparams one = {0, 0, 1.0f, 1, 0, 0};
  ty_render(s.c, &one, 0, 0, 30, 8);
  std::string distributed = s.cells();
  std::string colours(reinterpret_cast<char *>(ty_cellcolours(s.c)), 30 * 8 * 6);
  s.mark();
  ty_renderparams p = {0, 0, 1.0f, 2, 0, 0};
  arm(1);
  ty_render(s.c, &p, 0, 0, 30, 8);
  disarm();
  EXPECT_EQ(p.dither, 1);
  EXPECT_EQ(s.cells(), distributed);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ty_cellcolours(s.c)), 30 * 8 * 6), colours);
  EXPECT_EQ(failalloc::live(), 0);
}

// Without error rows Floyd-Steinberg falls back to error distribution, in this
// call and, through the caller's record, in later ones.
TEST_F(RenderOom, ErrorRowsFallBackToErrorDistribution) {
  rendertest::Screen s(&ty_font16, kMask, 30, 8);
  rendertest::photo(s.c);
  ty_renderparams one = {0, 0, 1.0f, 1, 0, 0};
  ty_render(s.c, &one, 0, 0, 30, 8);
  std::string distributed = s.cells();
  s.mark();
  ty_renderparams p = {0, 0, 1.0f, 2, 0, 0};
  arm(1);
  ty_render(s.c, &p, 0, 0, 30, 8);
  disarm();
  EXPECT_EQ(p.dither, 1);
  EXPECT_EQ(s.cells(), distributed);
  EXPECT_EQ(failalloc::live(), 0);
}

// The wide loop's scratch is only a speed-up: without it the rows go one by one and
// give the same picture.
TEST_F(RenderOom, ScratchOfWideLoopIsOptional) {
  for (int dither : {1, 2}) {
    rendertest::Screen s(&ty_font16, kMask, 30, 17);
    rendertest::photo(s.c);
    ty_renderparams p = {0, 0, 1.0f, dither, 0, 0};
    ty_render(s.c, &p, 0, 0, 30, 17);
    std::string whole = s.cells();
    s.mark();
    arm(dither == 2 ? 2 : 1);  // the error rows come first in Floyd-Steinberg mode
    ty_render(s.c, &p, 0, 0, 30, 17);
    disarm();
    EXPECT_EQ(failalloc::count(), dither == 2 ? 2 : 1);  // the failed one was the last
    EXPECT_EQ(p.dither, dither);
    EXPECT_EQ(s.cells(), whole) << "dither " << dither;
    EXPECT_EQ(failalloc::live(), 0);
  }
}

}  // namespace
