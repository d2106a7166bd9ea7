// Glyph models from outside: the measure of a raster against the library's own
// model of its fonts, the renderers taking a model's looks and leaving out what
// it lacks, a table brought with the model, and the model's place in the context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "render/colourmodel.h"
#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

namespace d = ty::detail;
using rendertest::Screen;

const ty_font *const kFonts[] = {&ty_font16, &ty_font8, &ty_fontX13, &ty_font14, &ty_fontcourier};

// Glyph ch of a bitmap font as pixels of coverage 0 or 1.
std::vector<double> bitmap(const ty_font *f, int ch) {
  std::vector<double> px(size_t(8 * f->height));
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < 8; ++x) px[size_t(y * 8 + x)] = (f->data[ch * f->height + y] >> (7 - x)) & 1;
  return px;
}

// The font's own looks, as its model has them: coverage by lit pixels, the
// texture that the grey pairs use.
struct OwnLooks {
  std::vector<ty_glyphlook> looks;
  ty_glyphmodel model{};
  OwnLooks(const ty_font *font, const std::set<int> &codes) {
    double texture[256];
    EXPECT_TRUE(d::greytexture(font, texture));
    for (int ch : codes) {
      ty_glyphlook l{};
      l.code = ch;
      d::quartercoverage(font, ch, l.coverage);
      l.texture = texture[ch] / (255.0 * 255.0);
      looks.push_back(l);
    }
    model.looks = looks.data();
    model.count = int(looks.size());
  }
};

TEST(GlyphModel, MeasureOfABitmapIsTheFontsOwnModel) {
  for (const ty_font *font : kFonts) {
    SCOPED_TRACE(font->shortname);
    double texture[256];
    ASSERT_TRUE(d::greytexture(font, texture));
    // All 256 glyphs in one call.
    std::vector<double> all;
    for (int ch = 0; ch < 256; ++ch) {
      std::vector<double> px = bitmap(font, ch);
      all.insert(all.end(), px.begin(), px.end());
    }
    std::vector<ty_glyphlook> looks(256);
    for (ty_glyphlook &l : looks) l.code = 77;
    ASSERT_EQ(ty_measureglyphs(all.data(), 256, 8, font->height, looks.data()), 1);
    for (int ch = 0; ch < 256; ++ch) {
      const ty_glyphlook &look = looks[size_t(ch)];
      double coverage[4];
      d::quartercoverage(font, ch, coverage);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(look.coverage[k], coverage[k]) << ch << " " << k;
      EXPECT_NEAR(look.texture, texture[ch] / (255.0 * 255.0), 1e-12) << ch;
      EXPECT_EQ(look.code, 77);
    }
  }
  // Sizes it cannot quarter.
  ty_glyphlook look{};
  double px[4] = {1, 1, 1, 1};
  EXPECT_EQ(ty_measureglyphs(px, 1, 1, 4, &look), 0);
  EXPECT_EQ(ty_measureglyphs(px, 1, 4, 1, &look), 0);
}

// A wider cell: each quarter's mean, and a flat glyph has no texture whatever
// its level, a striped one more than a checked one of the same coverage.
TEST(GlyphModel, MeasureOfAnyCell) {
  const int w = 10, h = 16;
  std::vector<double> flat(w * h, 0.3), stripes(w * h), checks(w * h), half(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      stripes[size_t(y * w + x)] = (y / 4) % 2;
      checks[size_t(y * w + x)] = (x + y) % 2;
      half[size_t(y * w + x)] = x < w / 2 && y < h / 2 ? 0.8 : 0;  // upper left only
    }
  ty_glyphlook f{}, s{}, c{}, q{};
  ASSERT_TRUE(ty_measureglyphs(flat.data(), 1, w, h, &f) &&
              ty_measureglyphs(stripes.data(), 1, w, h, &s) &&
              ty_measureglyphs(checks.data(), 1, w, h, &c) &&
              ty_measureglyphs(half.data(), 1, w, h, &q));
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(f.coverage[k], 0.3, 1e-15);
    EXPECT_DOUBLE_EQ(s.coverage[k], 0.5);
  }
  EXPECT_NEAR(f.texture, 0, 1e-15);
  EXPECT_GT(s.texture, 10 * c.texture);
  EXPECT_DOUBLE_EQ(q.coverage[1], 0.8);  // upper left
  EXPECT_EQ(q.coverage[0] + q.coverage[2] + q.coverage[3], 0);
  EXPECT_NEAR(q.texture, 0, 1e-15);  // each quarter is flat
}

// The font's own looks as a model give the colour cells exactly what the font
// gives them, on every path; a model of a few glyphs gives only those (and the
// space, and the blocks the display draws).
TEST(GlyphModel, ColourCellsTakeTheModelsLooks) {
  std::set<int> all;
  for (int ch = 1; ch < 256; ++ch) all.insert(ch);
  for (int mask : {TY_COLOURS | 7, TY_COLOURS | 7 | TY_EIGHT | TY_QUADRANTS}) {
    SCOPED_TRACE(mask);
    OwnLooks own(&ty_font16, all);
    d::glyphmodel a[d::kMaxColourGlyphs], b[d::kMaxColourGlyphs];
    int n = d::colourglyphs(&ty_font16, nullptr, mask, a);
    ASSERT_EQ(d::colourglyphs(&ty_font16, &own.model, mask, b), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(a[i].code, b[i].code);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(a[i].coverage[k], b[i].coverage[k]);
      EXPECT_EQ(a[i].texture, b[i].texture);
    }
    Screen plain(&ty_font16, mask, 40, 12), modelled(&ty_font16, mask, 40, 12);
    rendertest::photo(plain.c);
    rendertest::photo(modelled.c);
    ty_setglyphmodel(modelled.c, &own.model);
    ty_renderparams rp = ty_defrenderparams;
    ty_render(plain.c, &rp, 0, 0, 40, 12);
    ty_render(modelled.c, &rp, 0, 0, 40, 12);
    EXPECT_EQ(plain.cells(), modelled.cells());
    EXPECT_EQ(0, std::memcmp(ty_cellcolours(plain.c), ty_cellcolours(modelled.c), 40 * 12 * 6));

    OwnLooks few(&ty_font16, {'#', 'o', '.', 0xB1});
    n = d::colourglyphs(&ty_font16, &few.model, mask, b);
    std::set<int> got;
    for (int i = 0; i < n; ++i) got.insert(b[i].code);
    std::set<int> want = {TY_COLOUR * 256 + ' ', TY_COLOUR * 256 + '#', TY_COLOUR * 256 + '.',
                          TY_COLOUR * 256 + 'o'};
    if (mask & TY_EIGHT) {
      for (int ch : {0xB1, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF}) want.insert(TY_COLOUR * 256 + ch);
      for (int q = 0; q < 16; ++q) want.insert(TY_QUADRANT * 256 + q);
    }
    EXPECT_EQ(got, want);
  }
}

// Grey pairs: only the model's characters (and the space) in every pair, its
// coverage in the quarters and its texture; with `pairs` set, the quarters and
// textures the model gives each pair.
TEST(GlyphModel, GreyPairsTakeTheModelsLooks) {
  ty_glyphlook looks[2] = {};
  looks[0].code = 'A';
  looks[1].code = 0xC5;
  const double cov[4] = {0.1, 0.4, 0.7, 1.0};
  for (int k = 0; k < 4; ++k) looks[0].coverage[k] = looks[1].coverage[k] = cov[k];
  looks[0].texture = 0.002;
  for (int pair = 0; pair < 16; ++pair)
    for (int k = 0; k < 4; ++k) {
      looks[0].pairs[pair][k] = (3 * pair + k) / 60.0;
      looks[1].pairs[pair][k] = (pair + k) / 20.0;
      looks[0].pairtextures[pair] = pair / 4000.0;
    }
  ty_glyphmodel m{};
  m.looks = looks;
  m.count = 2;
  const int mask = TY_GREYS | 7 | TY_EIGHT;
  std::vector<d::greycode> codes(16 * 256);
  for (int pairs : {0, 1}) {
    m.pairs = pairs;
    int n = d::greycodes(&ty_font16, &m, mask, d::kGreyLambda, codes.data());
    ASSERT_EQ(n, 3 * 12 + 4);  // the pairs of one grey only with the space
    for (int j = 0; j < n; ++j) {
      const d::greycode &g = codes[size_t(j)];
      int ch = g.code & 255, pair = (g.code >> 8) - 16, f = pair / 4, b = pair % 4;
      SCOPED_TRACE(testing::Message() << "code " << g.code << " pairs " << pairs);
      ASSERT_TRUE(ch == ' ' || ch == 'A' || ch == 0xC5);
      EXPECT_TRUE(f != b || ch == ' ');
      for (int k = 0; k < 4; ++k) {
        double lf = d::greylinear[f], lb = d::greylinear[b];
        double want = ch == ' ' ? lb
                      : pairs     ? looks[ch == 'A' ? 0 : 1].pairs[pair][k]
                                  : lb + (lf - lb) * cov[k];
        EXPECT_NEAR(g.q[k], 16 * 255 * want, 0.5);
      }
      double contrast = d::greylinear[f] - d::greylinear[b];
      double energy = ch != 'A' ? 0 : pairs ? pair / 4000.0 : contrast * contrast * 0.002;
      double cost = d::kGreyLambda * energy * 255 * 255 * 256;
      EXPECT_NEAR(g.cost, cost, 0.5);
    }
  }
  // The context renders nothing but those.
  Screen s(&ty_font16, mask, 30, 10);
  ty_setglyphmodel(s.c, &m);
  rendertest::photo(s.c);
  ty_renderparams rp = ty_defrenderparams;
  ty_render(s.c, &rp, 0, 0, 30, 10);
  for (int i = 0; i < 300; ++i) {
    int ch = s.c->textbuffer[i];
    EXPECT_TRUE(ch == ' ' || ch == 'A' || ch == 0xC5) << ch;
  }
}

// Flat cells in a pair of one grey are spaces, not a lower code that shows the
// same (a control picture, invisible in one grey).
TEST(GlyphModel, FlatCellsAreSpaces) {
  OwnLooks own(&ty_font16, {1, 2, ' ', 'A'});
  own.model.pairs = 0;
  const int mask = TY_GREYS | 7 | TY_EXTENDED;
  for (int grey : {0, 255}) {
    Screen s(&ty_font16, mask, 6, 3);
    ty_setglyphmodel(s.c, &own.model);
    std::memset(s.c->imagebuffer, grey, size_t(s.c->imgwidth) * size_t(s.c->imgheight));
    ty_renderparams rp = ty_defrenderparams;
    ty_render(s.c, &rp, 0, 0, 6, 3);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(s.c->textbuffer[i], ' ') << grey;
  }
}

// A table brought with the model is copied when it was made for the context's
// mask and holds only usable pair codes; otherwise one is built as without it.
TEST(GlyphModel, TableBroughtWithTheModel) {
  const int mask = TY_GREYS | 7;
  OwnLooks own(&ty_font16, {' ', '.', ':', 'o', '#', '@'});
  Screen fresh(&ty_font16, mask, 4, 2);
  ty_setglyphmodel(fresh.c, &own.model);
  ASSERT_NE(ty_mktable(fresh.c), nullptr);
  std::vector<unsigned short> built(fresh.c->table, fresh.c->table + 65536);
  std::vector<unsigned short> fill(fresh.c->filltable, fresh.c->filltable + 256);

  // Another table, of usable codes: taken as it is.
  std::vector<unsigned short> other(65536, TY_GREY(3, 0) * 256 + 'o'), otherfill(256, TY_GREY(2, 1) * 256 + '#');
  struct Case {
    int tablemask;
    int badat;  // index of an unusable code put in, or -1
    bool taken;
  } cases[] = {{mask, -1, true}, {mask | TY_EIGHT, -1, false}, {mask, 1234, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.tablemask << " " << k.badat);
    std::vector<unsigned short> t = other;
    if (k.badat >= 0) t[size_t(k.badat)] = 7 * 256 + 'o';  // attribute 7: no pair
    ty_glyphmodel m = own.model;
    m.tablemask = k.tablemask;
    m.table = t.data();
    m.filltable = otherfill.data();
    Screen s(&ty_font16, mask, 4, 2);
    ty_setglyphmodel(s.c, &m);
    ASSERT_NE(ty_mktable(s.c), nullptr);
    EXPECT_EQ(std::vector<unsigned short>(s.c->table, s.c->table + 65536), k.taken ? t : built);
    EXPECT_EQ(std::vector<unsigned short>(s.c->filltable, s.c->filltable + 256),
              k.taken ? otherfill : fill);
  }
}

TEST(GlyphModel, PlaceInTheContext) {
  OwnLooks own(&ty_font16, {' ', 'x'});
  own.model.font = &ty_font8;
  Screen s(&ty_font16, TY_GREYS | 7, 4, 2);
  EXPECT_EQ(ty_getglyphmodel(s.c), nullptr);
  ASSERT_NE(ty_mktable(s.c), nullptr);
  ty_setglyphmodel(s.c, &own.model);
  EXPECT_EQ(ty_getglyphmodel(s.c), &own.model);
  EXPECT_EQ(s.c->params.font, &ty_font8);  // its 1-bit font for the classic attributes
  EXPECT_EQ(s.c->table, nullptr);          // the caches dropped
  ASSERT_NE(ty_mktable(s.c), nullptr);
  ty_setfont(s.c, &ty_font14);
  EXPECT_EQ(ty_getglyphmodel(s.c), nullptr);
  EXPECT_EQ(s.c->table, nullptr);
  ty_setglyphmodel(s.c, &own.model);
  ty_setglyphmodel(s.c, nullptr);
  EXPECT_EQ(ty_getglyphmodel(s.c), nullptr);
  EXPECT_EQ(s.c->params.font, &ty_font8);  // the font stays
}

}  // namespace
