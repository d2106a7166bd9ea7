// Tests of ty_render, ty_renderpalette, ty_fastrender and the rendering settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

using rendertest::Screen;

constexpr int kNormalDimBold = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;

ty_renderparams params(int dither, int randomval = 0) {
  ty_renderparams p = {0, 0, 1.0f, dither, 0, randomval};
  return p;
}

std::vector<int> identity() {
  std::vector<int> p(256);
  for (int i = 0; i < 256; ++i) p[i] = i;
  return p;
}

TEST(RenderParams, DefaultsAndNames) {
  ty_renderparams *p = ty_getrenderparams();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->bright, 0);
  EXPECT_EQ(p->contrast, 0);
  EXPECT_EQ(p->gamma, 1.0f);
  EXPECT_EQ(p->dither, 2);
  EXPECT_EQ(p->inverse, 0);
  EXPECT_EQ(p->randomval, 0);
  EXPECT_NE(p, &ty_defrenderparams);
  std::free(p);
  EXPECT_STREQ(ty_dithernames[0], "no dithering");
  EXPECT_STREQ(ty_dithernames[1], "error-distribution");
  EXPECT_STREQ(ty_dithernames[2], "floyd-steelberg dithering");
  EXPECT_EQ(ty_dithernames[3], nullptr);
}

TEST(RenderParams, CopyCarriesChangedDefaults) {
  ty_renderparams saved = ty_defrenderparams;
  ty_defrenderparams.contrast = 7;
  ty_renderparams *p = ty_getrenderparams();
  ty_defrenderparams = saved;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->contrast, 7);
  std::free(p);
}

TEST(Levels, WorkedExamples) {
  std::vector<int> pal = identity();
  struct Case {
    ty_renderparams p;
    int byte, want;
  } cases[] = {
      {{0, 16, 1.0f, 0, 0, 0}, 15, 0},     {{0, 16, 1.0f, 0, 0, 0}, 241, 255},
      {{0, 16, 1.0f, 0, 0, 0}, 128, 128},  {{0, 0, 2.0f, 0, 0, 0}, 128, 64},
      {{300, 0, 1.0f, 0, 0, 0}, 0, 255},   {{300, 16, 1.0f, 0, 0, 0}, 0, 255},
      {{0, 0, 2.0f, 0, 1, 0}, 128, 191},   {{0, 0, 1.0f, 0, 1, 0}, 0, 255},
      {{-20, 0, 1.0f, 0, 0, 0}, 10, 0},    {{0, 0, NAN, 0, 0, 0}, 255, 255},
  };
  for (const Case &c : cases) {
    int level[256];
    ty::detail::buildlevels(pal.data(), c.p, level);
    EXPECT_EQ(level[c.byte], c.want) << "bright " << c.p.bright << " contrast " << c.p.contrast
                                     << " gamma " << c.p.gamma << " byte " << c.byte;
  }
  // Palette values outside 0-255 are limited before the settings apply.
  pal[3] = -70;
  pal[4] = 900;
  int level[256];
  ty::detail::buildlevels(pal.data(), params(0), level);
  EXPECT_EQ(level[3], 0);
  EXPECT_EQ(level[4], 255);
}

TEST(Render, FlatBlackAndWhite) {
  Screen s(&ty_font16, kNormalDimBold, 6, 3);
  ty_renderparams p = params(2);
  std::memset(s.c->imagebuffer, 0, size_t(s.c->imgwidth * s.c->imgheight));
  ty_render(s.c, &p, 0, 0, 6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.code(x, y), s.c->filltable[0]);
  EXPECT_EQ(s.c->filltable[0], TY_DIM * 256 + ' ');
  std::memset(s.c->imagebuffer, 255, size_t(s.c->imgwidth * s.c->imgheight));
  ty_render(s.c, &p, 0, 0, 6, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.code(x, y), s.c->filltable[255]);
}

// The library's renderer equals the step-by-step model for every mode and setting,
// on pictures with flat and busy parts, for whole screens and inner rectangles.
TEST(Render, MatchesModel) {
  std::vector<int> pal = identity();
  std::vector<int> curve(256);
  for (int i = 0; i < 256; ++i) curve[i] = (i * i) / 200 - 20;
  struct Setting {
    ty_renderparams p;
    const std::vector<int> *palette;
  } settings[] = {
      {params(0), &pal},          {params(1), &pal},          {params(2), &pal},
      {params(2, 32), &pal},      {params(1, 7), &pal},       {params(0, 40), &pal},
      {{10, 20, 0.7f, 2, 1, 0}, &pal}, {{-30, 0, 1.5f, 1, 0, 9}, &curve}, {params(2), &curve},
      {params(3), &pal},
  };
  struct Rect {
    int x1, y1, x2, y2;
  } rects[] = {{0, 0, 41, 29}, {3, 2, 20, 27}, {-5, -5, 100, 100}, {40, 0, 41, 29},
               {5, 4, 6, 5},   {10, 3, 5, 8},  {1, 1, 3, 18},      {7, 9, 39, 26},
               {2, 3, 30, 14}, {0, 0, 41, 26}, {4, 1, 37, 15}};
  // 29, 25, 17 and 11 rows: three, two and one blocks in flight, and 5, 1, 1 and 3
  // rows after them; 26 and 14 rows: 2 and 6 rows after the blocks.
  for (const ty_font *f : {&ty_font16, &ty_font9})
    for (int mask : {kNormalDimBold, 0x1F | TY_EIGHT, TY_GREYS | kNormalDimBold,
                     TY_GREYS | TY_EXTENDED | TY_EIGHT}) {
      Screen s(f, mask, 41, 29);
      rendertest::photo(s.c);
      // Black cells take no error and pass none on: a strip, whole columns (also at
      // the start of rectangles), and scattered cells.
      for (int x = 0; x < 8; ++x) s.cell(20 + x, 5, 0, 0, 0, 0);
      for (int y = 0; y < 29; ++y) {
        s.cell(0, y, 0, 0, 0, 0);
        s.cell(3, y, 0, 0, 0, 0);
        s.cell(7 + (y * 5) % 30, y, 0, 0, 0, 0);
        s.cell(8 + (y * 11) % 30, y, 0, 0, 0, 0);
      }
      for (int x = 0; x < 6; ++x) s.cell(x, 7, 250, 255, 255, 252);
      ASSERT_NE(ty_mktable(s.c), nullptr);
      size_t n = 41 * 29;
      for (const Setting &st : settings)
        for (const Rect &r : rects) {
          s.mark();
          std::vector<unsigned char> text(s.c->textbuffer, s.c->textbuffer + n);
          std::vector<unsigned char> attr(s.c->attrbuffer, s.c->attrbuffer + n);
          int32_t state = ty::detail::noisestate;
          reference::render(s.c, st.palette->data(), st.p, r.x1, r.y1, r.x2, r.y2,
                            text.data(), attr.data(), state);
          ty_renderparams p = st.p;
          ty_renderpalette(s.c, st.palette->data(), &p, r.x1, r.y1, r.x2, r.y2);
          EXPECT_EQ(state, ty::detail::noisestate);
          ASSERT_EQ(0, std::memcmp(text.data(), s.c->textbuffer, n))
              << f->shortname << " mask " << mask << " dither " << st.p.dither << " rect "
              << r.x1 << "," << r.y1
              << "," << r.x2 << "," << r.y2;
          ASSERT_EQ(0, std::memcmp(attr.data(), s.c->attrbuffer, n));
        }
    }
}

TEST(Render, DitherThreeIsNone) {
  Screen s(&ty_font16, kNormalDimBold, 30, 10);
  rendertest::photo(s.c);
  ty_renderparams p0 = params(0), p3 = params(3), pm = params(-1);
  ty_render(s.c, &p0, 0, 0, 30, 10);
  std::string none = s.cells();
  ty_render(s.c, &p3, 0, 0, 30, 10);
  EXPECT_EQ(s.cells(), none);
  ty_render(s.c, &pm, 0, 0, 30, 10);
  EXPECT_EQ(s.cells(), none);
  ty_renderparams p2 = params(2);
  ty_render(s.c, &p2, 0, 0, 30, 10);
  EXPECT_NE(s.cells(), none);  // the picture is one where dithering shows
}

// Error distribution: a cell whose error is 10 adds (10 + 2) >> 2 = 3 to each pixel
// of the next cell.
TEST(Render, ErrorDistributionIntake) {
  Screen s(&ty_font16, kNormalDimBold, 2, 1);
  ASSERT_NE(ty_mktable(s.c), nullptr);
  int white = s.c->glyphparams[s.c->filltable[255]].total;
  int grey = -1;
  for (int g = 0; g < 256 && grey < 0; ++g)
    if (4 * g - s.c->glyphparams[s.c->filltable[g]].total * 1020 / white == 10) grey = g;
  ASSERT_GE(grey, 0) << "no flat grey with an error of 10";
  // A busy second cell whose table entry changes when each pixel gains 3.
  int ul = -1, ur = 0, ll = 0, lr = 0;
  for (int hi = 100; hi < 256 && ul < 0; hi += 7)
    for (int lo = 13; lo <= 15 && ul < 0; ++lo)
      if (s.c->table[ty::detail::tableindex(hi, lo, hi - 20, lo)] !=
          s.c->table[ty::detail::tableindex(hi + 3, lo + 3, hi - 17, lo + 3)]) {
        ul = ll = lo;
        ur = hi;
        lr = hi - 20;
      }
  ASSERT_GE(ul, 0);
  s.cell(0, 0, grey, grey, grey, grey);
  s.cell(1, 0, ul, ur, ll, lr);
  ty_renderparams p = params(1);
  ty_render(s.c, &p, 0, 0, 2, 1);
  EXPECT_EQ(s.code(0, 0), s.c->filltable[grey]);
  unsigned shifted = ty::detail::tableindex(ur + 3, ul + 3, lr + 3, ll + 3);
  EXPECT_EQ(s.code(1, 0), s.c->table[shifted]);
}

struct RectCase {
  int x1, y1, x2, y2;
  bool builds;
  int cx1, cy1, cx2, cy2;  // cells written
};

// Test names that stay the same from build to build: the rectangle asked for.
std::string rectname(const ::testing::TestParamInfo<RectCase> &info) {
  auto n = [](int v) { return v < 0 ? "m" + std::to_string(-v) : std::to_string(v); };
  const RectCase &r = info.param;
  return n(r.x1) + "_" + n(r.y1) + "_" + n(r.x2) + "_" + n(r.y2);
}

class Rectangles : public ::testing::TestWithParam<RectCase> {};

// Both renderers: what is built and which cells are written, each from its own pixels.
TEST_P(Rectangles, LimitsAndColumns) {
  const RectCase &rc = GetParam();
  for (int which = 0; which < 3; ++which) {
    Screen s(&ty_font16, kNormalDimBold, 12, 6);
    rendertest::photo(s.c);
    Screen whole(&ty_font16, kNormalDimBold, 12, 6);
    std::memcpy(whole.c->imagebuffer, s.c->imagebuffer, size_t(24 * 12));
    ty_renderparams p = params(which == 2 ? 2 : 0), pw = p;
    auto draw = [&](ty_context *c, ty_renderparams *pp, int x1, int y1, int x2, int y2) {
      if (which == 0)
        ty_fastrender(c, x1, y1, x2, y2);
      else
        ty_render(c, pp, x1, y1, x2, y2);
    };
    s.mark();
    draw(s.c, &p, rc.x1, rc.y1, rc.x2, rc.y2);
    EXPECT_EQ(s.c->table != nullptr, rc.builds);
    // Without dithering each cell depends on its own pixels only; with dithering the
    // reference is the same rectangle on a copy.
    if (which == 2)
      draw(whole.c, &pw, rc.cx1, rc.cy1, rc.cx2, rc.cy2);
    else
      draw(whole.c, &pw, 0, 0, 12, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 12; ++x) {
        bool inside = x >= rc.cx1 && x < rc.cx2 && y >= rc.cy1 && y < rc.cy2;
        if (inside)
          EXPECT_EQ(s.code(x, y), whole.code(x, y)) << which << " cell " << x << "," << y;
        else
          EXPECT_EQ(s.code(x, y), 9 * 256 + 0xEE) << which << " cell " << x << "," << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rectangles,
    ::testing::Values(RectCase{0, 0, -1, 6, false, 0, 0, 0, 0},
                      RectCase{0, 0, 12, -1, false, 0, 0, 0, 0},
                      RectCase{13, 0, 14, 6, false, 0, 0, 0, 0},
                      RectCase{0, 7, 12, 8, false, 0, 0, 0, 0},
                      RectCase{12, 0, 12, 6, true, 0, 0, 0, 0},
                      RectCase{-3, -2, 50, 40, true, 0, 0, 12, 6},
                      RectCase{4, 1, 9, 5, true, 4, 1, 9, 5},
                      RectCase{11, 5, 12, 6, true, 11, 5, 12, 6},
                      RectCase{10, 0, 5, 6, true, 0, 0, 0, 0},
                      RectCase{0, 0, 0, 6, true, 0, 0, 0, 0}),
    rectname);

// After limiting, x1 may lie beyond x2 + 1; the end of each Floyd-Steinberg row then
// clears entry x1 of an error row, which must lie inside it (checked by the sanitizers).
TEST(Render, StartBeyondEndStaysInsideErrorRows) {
  Screen s(&ty_font16, kNormalDimBold, 200, 4);
  rendertest::photo(s.c);
  s.mark();
  std::string before = s.cells();
  for (auto [x1, x2] : {std::pair{10, 5}, {199, 0}, {200, 3}, {150, 1}}) {
    ty_renderparams p = params(2);
    ty_render(s.c, &p, x1, 0, x2, 4);
    EXPECT_EQ(p.dither, 2);
  }
  EXPECT_EQ(s.cells(), before);
}

TEST(FastRender, EqualsRenderOnBusyCellsAndTableOnFlatOnes) {
  Screen s(&ty_font16, kNormalDimBold, 40, 12);
  rendertest::photo(s.c);
  ty_renderparams p = params(0);
  ty_render(s.c, &p, 0, 0, 40, 12);
  std::string rendered = s.cells();
  ty_fastrender(s.c, 0, 0, 40, 12);
  int busy = 0, flatdiff = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x) {
      const unsigned char *up = s.c->imagebuffer + 2 * y * s.c->imgwidth + 2 * x;
      const unsigned char *lo = up + s.c->imgwidth;
      int ul = up[0], ur = up[1], ll = lo[0], lr = lo[1];
      int avg = (ul + ur + ll + lr) >> 2;
      bool flat = std::abs(ul - avg) <= 12 && std::abs(ur - avg) <= 12 &&
                  std::abs(ll - avg) <= 12 && std::abs(lr - avg) <= 12;
      int i = y * 40 + x;
      int was = (unsigned char)rendered[480 + i] * 256 + (unsigned char)rendered[i];
      EXPECT_EQ(s.code(x, y), s.c->table[ty::detail::tableindex(ur, ul, lr, ll)]);
      if (!flat) {
        ++busy;
        EXPECT_EQ(s.code(x, y), was) << x << "," << y;
      } else {
        flatdiff += s.code(x, y) != was;
      }
    }
  EXPECT_GT(busy, 100);
  EXPECT_GT(flatdiff, 0);  // flat cells take the table entry, not the fill table's
}

TEST(FastRender, BlackGivesEntryZero) {
  Screen s(&ty_font16, kNormalDimBold, 33, 3);
  ty_fastrender(s.c, 0, 0, 33, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 33; ++x) EXPECT_EQ(s.code(x, y), TY_DIM * 256 + ' ');
}

// Every index through the fast renderer's wide path, including the last entry, with
// classic codes and with grey pairs.
TEST(FastRender, EveryIndex) {
  for (int mask : {0x1F, TY_GREYS | TY_EIGHT}) {
    Screen s(&ty_font16, mask, 256, 256);
    for (int k = 0; k < 65536; ++k) {
      int x = k % 256, y = k / 256;
      s.cell(x, y, ((k >> 8) & 15) << 4 | 5, (k >> 12) << 4 | 9, (k & 15) << 4 | 15,
             ((k >> 4) & 15) << 4);
    }
    ty_fastrender(s.c, 0, 0, 256, 256);
    for (int k = 0; k < 65536; ++k)
      ASSERT_EQ(s.code(k % 256, k / 256), s.c->table[k]) << "mask " << mask << " index " << k;
  }
}

// Fingerprint (FNV-1a) of bytes.
uint64_t fingerprint(const void *data, size_t n, uint64_t h = 14695981039346656037u) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
  return h;
}

// Contexts without grey pairs build and render exactly what they did before pairs
// existed: fingerprints of the tables and of the photo rendered in every mode,
// taken from the build before.
TEST(Render, ClassicOutputsUnchanged) {
  struct Case {
    const ty_font *font;
    int mask;
    uint64_t expected;
  } cases[] = {
      {&ty_font16, kNormalDimBold, 10962331783326235825u},
      {&ty_font16, 0x1F | TY_EXTENDED | TY_EIGHT, 1962835698776657260u},
      {&ty_fontX13, 0x197, 16452909588691727676u},
      {&ty_font8, TY_NORMAL_MASK | TY_REVERSE_MASK | TY_EIGHT, 14928258123473266757u},
  };
  for (const Case &k : cases) {
    Screen s(k.font, k.mask, 83, 29);
    rendertest::photo(s.c);
    ty::detail::noisestate = 0;
    ASSERT_NE(ty_mktable(s.c), nullptr);
    uint64_t h = fingerprint(s.c->table, 65536 * sizeof(unsigned short));
    h = fingerprint(s.c->filltable, 256 * sizeof(unsigned short), h);
    for (ty_renderparams p : {params(0), params(1), params(2), params(2, 24),
                              ty_renderparams{5, 10, 0.8f, 1, 1, 0}}) {
      ty_render(s.c, &p, 0, 0, 83, 29);
      std::string cells = s.cells();
      h = fingerprint(cells.data(), cells.size(), h);
    }
    ty_fastrender(s.c, 0, 0, 83, 29);
    std::string cells = s.cells();
    h = fingerprint(cells.data(), cells.size(), h);
    EXPECT_EQ(h, k.expected) << k.font->shortname << " mask " << k.mask;
  }
}

// A font whose usable glyphs are all blank gives every code total 0: dithering
// carries no error and renders as without it.
TEST(Render, WhiteTotalZero) {
  static unsigned char blank[256 * 8] = {};
  static const ty_font font = {blank, 8, "blank", "blank"};
  Screen s(&font, kNormalDimBold, 20, 5);
  rendertest::photo(s.c);
  ty_renderparams p0 = params(0);
  ty_render(s.c, &p0, 0, 0, 20, 5);
  ASSERT_EQ(s.c->glyphparams[s.c->filltable[255]].total, 0);
  std::string none = s.cells();
  for (int d : {1, 2}) {
    ty_renderparams p = params(d);
    ty_render(s.c, &p, 0, 0, 20, 5);
    EXPECT_EQ(s.cells(), none) << "dither " << d;
  }
}

}  // namespace
