// Tests of colour cells: the glyph model, the reference fit, tones and palette,
// and the colour renderer against a brute-force search over the whole glyph set.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference.h"
#include "render/colourmodel.h"
#include "render/colourrender.h"
#include "render/colourtone.h"
#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

namespace d = ty::detail;
using rendertest::Screen;

constexpr int kAscii = TY_COLOURS | 7;
constexpr int kEight = kAscii | TY_EIGHT;
constexpr int kQuadrants = kAscii | TY_QUADRANTS;
constexpr int kAll = kEight | TY_QUADRANTS;

bool lit(const ty_font *f, int ch, int x, int y) {
  return (f->data[ch * f->height + y] >> (7 - x)) & 1;
}

// ---- The glyph model ----------------------------------------------------------

// ASCII from the font, the blocks and quadrants as exact quarters, the shades from
// the font; codes in increasing order.
TEST(ColourModel, GlyphSetsFromTheFont) {
  struct Case {
    int mask, count;
  } cases[] = {{kAscii, 95}, {kEight, 103}, {kQuadrants, 111}, {kAll, 119},
               {kAll | TY_EXTENDED, 119}};
  for (const ty_font *font : {&ty_font16, &ty_fontX13, &ty_font8}) {
    for (const Case &k : cases) {
      SCOPED_TRACE(testing::Message() << font->shortname << " mask " << k.mask);
      d::glyphmodel g[d::kMaxColourGlyphs];
      ASSERT_EQ(d::colourglyphs(font, nullptr, k.mask, g), k.count);
      double texture[256];
      ASSERT_TRUE(d::greytexture(font, texture));
      for (int i = 0; i < k.count; ++i) {
        if (i) {
          ASSERT_LT(g[i - 1].code, g[i].code);
        }
        int attr = g[i].code >> 8, ch = g[i].code & 255;
        bool block = attr == TY_QUADRANT || (ch >= 0xDB && ch <= 0xDF);
        if (block) {
          // Quadrant mask, or the block's quarters: full, lower, left, right, upper.
          static const int kBlocks[5] = {15, 12, 5, 10, 3};
          int mask = attr == TY_QUADRANT ? ch : kBlocks[ch - 0xDB];
          const int bit[4] = {2, 1, 8, 4};  // upper right, upper left, lower right, lower left
          for (int q = 0; q < 4; ++q)
            EXPECT_EQ(g[i].coverage[q], mask & bit[q] ? 1.0 : 0.0) << g[i].code << " " << q;
          EXPECT_EQ(g[i].texture, 0.0);
          continue;
        }
        EXPECT_EQ(attr, TY_COLOUR);
        EXPECT_TRUE((ch >= 32 && ch <= 126) || (ch >= 0xB0 && ch <= 0xB2)) << ch;
        int count[4] = {}, pixels[4] = {};
        for (int y = 0; y < font->height; ++y)
          for (int x = 0; x < 8; ++x) {
            int q = (y < font->height / 2 ? 0 : 2) + (x < 4 ? 1 : 0);
            ++pixels[q];
            count[q] += lit(font, ch, x, y);
          }
        for (int q = 0; q < 4; ++q) EXPECT_EQ(g[i].coverage[q], double(count[q]) / pixels[q]);
        EXPECT_NEAR(g[i].texture, texture[ch] / (255.0 * 255.0), 1e-15);
      }
    }
  }
}

// ---- The reference fit --------------------------------------------------------

// Every glyph of a mask with its fit: what the brute force searches.
struct Glyphs {
  std::vector<d::glyphfit> fit;
  std::vector<int> code;
  Glyphs(const ty_font *font, int mask) {
    d::glyphmodel g[d::kMaxColourGlyphs];
    int n = d::colourglyphs(font, nullptr, mask, g);
    for (int i = 0; i < n; ++i) {
      fit.push_back(d::prepare(g[i]));
      code.push_back(g[i].code);
    }
  }
  // The glyph of least reference distance, the first of equals (the lowest code).
  int best(const double x[4], d::fitresult &r) const {
    int b = -1;
    for (size_t i = 0; i < fit.size(); ++i) {
      d::fitresult t = d::fitglyph(fit[i], x);
      if (b < 0 || t.d < r.d) {
        b = int(i);
        r = t;
      }
    }
    return b;
  }
};

double plaindistance(const d::glyphfit &g, const double x[4], double f, double b) {
  double s = 0;
  for (int k = 0; k < 4; ++k) s += (b + (f - b) * g.c[k] - x[k]) * (b + (f - b) * g.c[k] - x[k]);
  return s + g.lt * (f - b) * (f - b);
}

// The fit is the least of its distance over the box: no point of a fine grid of
// [0, 1]^2 comes lower, and the distance it reports is the distance of its levels;
// with quarters outside [0, 1] too, as dithering gives.
TEST(ColourFit, LeastOverTheBox) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-0.3, 1.3), unit(0, 1);
  for (const ty_font *font : {&ty_font16, &ty_fontX13}) {
    Glyphs glyphs(font, kAll);
    for (int trial = 0; trial < 400; ++trial) {
      const d::glyphfit &g = glyphs.fit[size_t(trial) % glyphs.fit.size()];
      double x[4];
      for (double &v : x) v = trial % 3 ? unit(rng) : value(rng);
      d::fitresult r = d::fitglyph(g, x);
      ASSERT_TRUE(r.f >= 0 && r.f <= 1 && r.b >= 0 && r.b <= 1);
      EXPECT_NEAR(r.d, plaindistance(g, x, r.f, r.b), 1e-12);
      double least = INFINITY;
      for (int i = 0; i <= 100; ++i)
        for (int j = 0; j <= 100; ++j)
          least = std::min(least, plaindistance(g, x, i / 100.0, j / 100.0));
      EXPECT_LE(r.d, least + 1e-12) << "glyph " << glyphs.code[size_t(trial) % glyphs.fit.size()];
      EXPECT_TRUE(d::fitglyph(g, x, false).f == r.f && d::fitglyph(g, x, false).b == r.b);
    }
  }
}

// Cells that a glyph shows exactly get it with distance 0; a flat cell gets f = b;
// a glyph without texture that leaves a level free gets f = b.
TEST(ColourFit, ExactCellsAndFreeLevels) {
  Glyphs glyphs(&ty_font16, kAll);
  for (size_t i = 0; i < glyphs.fit.size(); ++i) {
    if (glyphs.code[i] >> 8 != TY_QUADRANT) continue;
    int mask = glyphs.code[i] & 255;
    const int bit[4] = {2, 1, 8, 4};
    double x[4];
    for (int k = 0; k < 4; ++k) x[k] = mask & bit[k] ? 0.75 : 0.25;
    d::fitresult r = d::fitglyph(glyphs.fit[i], x);
    EXPECT_EQ(r.d, 0) << mask;
    if (mask != 0 && mask != 15) {
      EXPECT_EQ(r.f, 0.75) << mask;
      EXPECT_EQ(r.b, 0.25) << mask;
    } else {
      EXPECT_EQ(r.f, r.b) << mask;
      EXPECT_EQ(r.f, x[0]) << mask;
    }
  }
  // Flat cells: every glyph of every font shows the level (limited) with the same
  // distance, bit for bit, so that the lowest code has them.
  for (const ty_font *const *font = ty_fonts; *font; ++font) {
    Glyphs all(*font, kAll);
    for (double v : {0.0, 0.3, 1.0, 1.4, -0.2, d::srgblinear[1], d::srgblinear[77],
                     d::srgblinear[200], d::srgblinear[254], 1 + 1e-9}) {
      double x[4] = {v, v, v, v};
      double want = v < 0 ? 0 : v > 1 ? 1 : v;
      double first = d::fitglyph(all.fit[0], x).d;
      EXPECT_EQ(first, 4 * (want - v) * (want - v)) << v;
      for (size_t i = 0; i < all.fit.size(); ++i) {
        d::fitresult r = d::fitglyph(all.fit[i], x);
        ASSERT_EQ(r.f, want) << (*font)->shortname << " " << all.code[i] << " " << v;
        ASSERT_EQ(r.b, want) << (*font)->shortname << " " << all.code[i] << " " << v;
        ASSERT_EQ(r.d, first) << (*font)->shortname << " " << all.code[i] << " " << v;
      }
    }
  }
}

// ---- Tones and the palette ----------------------------------------------------

TEST(ColourTones, EncodingRoundsToTheNearestByte) {
  for (int v = 0; v < 256; ++v) {
    ASSERT_EQ(d::srgblinear[v], d::srgbdecode(v / 255.0));
    ASSERT_EQ(d::srgbbyte(d::srgblinear[v]), v);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(-0.01, 1.01);
  for (int i = 0; i < 200000; ++i) {
    double f = i < 4096 ? i / 4095.0 : unit(rng);
    double s = 255 * d::srgbencode(f < 0 ? 0 : f > 1 ? 1 : f);
    long want = std::lround(s);
    if (std::fabs(s - std::floor(s) - 0.5) < 1e-9) continue;  // on a boundary
    ASSERT_EQ(d::srgbbyte(f), want) << f;
  }
}

// The tones that come with the library are what maketones computes, member for
// member, and so are the greys of the pairs.
TEST(ColourTones, ReadyMadeTonesEqualAFreshComputation) {
  auto fresh = std::make_unique<d::tones>(d::maketones());
  const d::tones &t = d::kTones;
  auto same = [](const auto &a, const auto &b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  EXPECT_TRUE(same(t.linear, fresh->linear));
  EXPECT_TRUE(same(t.half, fresh->half));
  EXPECT_TRUE(same(t.bin, fresh->bin));
  EXPECT_TRUE(same(t.cube, fresh->cube));
  EXPECT_TRUE(same(t.cubemid, fresh->cubemid));
  EXPECT_TRUE(same(t.ramp, fresh->ramp));
  EXPECT_TRUE(same(t.rampmid, fresh->rampmid));
  EXPECT_TRUE(same(t.grey, fresh->grey));
  EXPECT_TRUE(same(t.greymid, fresh->greymid));
  const d::levels *ready[3] = {&t.cubelevel, &t.ramplevel, &t.greylevel};
  const d::levels *made[3] = {&fresh->cubelevel, &fresh->ramplevel, &fresh->greylevel};
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(same(ready[k]->bin, made[k]->bin)) << k;
    EXPECT_TRUE(same(ready[k]->mid, made[k]->mid)) << k;
  }
  EXPECT_TRUE(same(t.entry, fresh->entry));
  EXPECT_TRUE(same(t.entrylinear, fresh->entrylinear));
  const double greys[4] = {0.0, d::srgbdecode(85 / 255.0), d::srgbdecode(170 / 255.0), 1.0};
  EXPECT_TRUE(same(d::greylinear, greys));
}

// The squared difference in linear light, the luminance's ten times more.
double entrydistance(int i, const double v[3]) {
  double s = 0, y = 0;
  const double w[3] = {0.2126, 0.7152, 0.0722};
  for (int ch = 0; ch < 3; ++ch) {
    double e = d::palettelinear(i, ch) - v[ch];
    s += e * e;
    y += w[ch] * e;
  }
  return s + 10 * y * y;
}

// The nearest entry against every entry (cube and ramp), and among the greys
// against every grey entry; near a tie either of the equals will do.
TEST(ColourTones, NearestPaletteEntryByBruteForce) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-0.05, 1.05);
  for (int i = 16; i < 256; ++i) {
    double v[3] = {d::palettelinear(i, 0), d::palettelinear(i, 1), d::palettelinear(i, 2)};
    ASSERT_EQ(d::nearestcolour(v), i);
  }
  EXPECT_EQ(d::palettechannel(16 + 36 * 5 + 6 * 1 + 2, 0), 255);
  EXPECT_EQ(d::palettechannel(16 + 36 * 5 + 6 * 1 + 2, 1), 95);
  EXPECT_EQ(d::palettechannel(16 + 36 * 5 + 6 * 1 + 2, 2), 135);
  EXPECT_EQ(d::palettechannel(232, 1), 8);
  EXPECT_EQ(d::palettechannel(255, 2), 238);
  for (int t = 0; t < 100000; ++t) {
    double v[3];
    for (double &c : v) c = unit(rng);
    if (t % 4 == 0) v[1] = v[2] = v[0];  // greys
    int got = d::nearestcolour(v);
    ASSERT_TRUE(got >= 16 && got <= 255);
    double least = INFINITY;
    for (int i = 16; i < 256; ++i) least = std::min(least, entrydistance(i, v));
    ASSERT_LE(entrydistance(got, v), least + 1e-12) << v[0] << " " << v[1] << " " << v[2];

    double g[3] = {v[0], v[0], v[0]};
    int grey = d::nearestgrey(v[0]);
    ASSERT_TRUE(d::palettechannel(grey, 0) == d::palettechannel(grey, 1) &&
                d::palettechannel(grey, 1) == d::palettechannel(grey, 2));
    least = INFINITY;
    for (int i = 16; i < 256; ++i)
      if (d::palettechannel(i, 0) == d::palettechannel(i, 1) &&
          d::palettechannel(i, 1) == d::palettechannel(i, 2))
        least = std::min(least, entrydistance(i, g));
    ASSERT_LE(entrydistance(grey, g), least + 1e-12) << v[0];
  }
}

// ---- The choice against brute force --------------------------------------------

// Glyphs that nearly tie on every cell (the same shape with coverage and texture a
// few units of rounding apart) and their exact copies and complements: the bound's
// rounding must not lose the glyph that the reference prefers, and glyphs left out
// as copies must never have been chosen.
TEST(ColourChoice, NearTiesAndCopies) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> unit(0, 1);
  d::glyphmodel g[d::kMaxColourGlyphs];
  int n = 0;
  for (int shape = 0; n + 6 <= d::kMaxColourGlyphs; ++shape) {
    d::glyphmodel base{};
    for (double &c : base.coverage) c = shape % 5 ? unit(rng) : double(rng() % 2);
    base.texture = shape % 3 ? unit(rng) * 0.01 : 0;
    for (int copy = 0; copy < 6; ++copy) {
      d::glyphmodel m = base;
      if (copy == 1 || copy == 2) {
        for (double &c : m.coverage) c = std::nextafter(c, copy == 1 ? 2.0 : -1.0);
        m.texture *= 1 + 1e-15 * copy;
      }
      if (copy == 4)
        for (double &c : m.coverage) c = 1 - c;
      m.code = TY_COLOUR * 256 + n;
      g[n++] = m;
    }
  }
  static d::glyphset set;
  d::buildset(g, n, set);
  EXPECT_LT(set.n, n);  // the exact copies at least are left out
  std::vector<d::glyphfit> fits;
  for (int i = 0; i < n; ++i) fits.push_back(d::prepare(g[i]));
  for (int trial = 0; trial < 20000; ++trial) {
    double x[4][4] = {};
    for (int k = 0; k < 4; ++k) x[k][0] = trial % 7 ? unit(rng) : 1.2 * unit(rng) - 0.1;
    double lane0[4] = {x[0][0], x[1][0], x[2][0], x[3][0]};
    int want = -1;
    d::fitresult best{};
    for (int i = 0; i < n; ++i) {
      d::fitresult r = d::fitglyph(fits[size_t(i)], lane0);
      if (want < 0 || r.d < best.d) {
        want = i;
        best = r;
      }
    }
    for (const d::colourops *ops : {&d::colouropsfor(true), &d::scalarops}) {
      d::choice c = d::choose(set, *ops, x, 1);
      ASSERT_EQ(set.code[c.glyph], g[want].code) << "trial " << trial;
      ASSERT_EQ(c.fit[0].f, best.f);
      ASSERT_EQ(c.fit[0].b, best.b);
    }
  }
}

// Of the blocks and quadrants only one of each pair of complements stays (the lower
// code, which wins their ties), and the blank quadrant and full block go with the
// space.
TEST(ColourChoice, SetLeavesOutCopiesAndComplements) {
  Screen s(&ty_font16, kAll, 4, 2);
  const d::glyphset *set = d::glyphsetfor(s.c);
  ASSERT_NE(set, nullptr);
  std::vector<int> blocks;
  for (int i = 0; i < set->n; ++i)
    if (set->code[i] >= TY_COLOUR * 256 + 0xB0) blocks.push_back(set->code[i]);
  const int c = TY_COLOUR * 256, q = TY_QUADRANT * 256;
  EXPECT_EQ(blocks, (std::vector<int>{c + 0xB0, c + 0xB1, c + 0xB2, c + 0xDC, c + 0xDD, q + 1,
                                      q + 2, q + 4, q + 6, q + 7}));
  EXPECT_EQ(set->n, 95 + 10);
}

// ---- The renderer against brute force -----------------------------------------

// What the renderer must write: the search over every glyph of the mask with the
// reference fit, cell by cell, with the levels, the noise and the palette's
// carried residual as the header describes them.
struct Expected {
  std::vector<unsigned char> text, attr, colours;
};

Expected expect(ty_context *c, const Glyphs &glyphs, const int *palette, const ty_renderparams &p,
                int x1, int y1, int x2, int y2, int32_t &state) {
  int w = c->params.width;
  size_t cells = size_t(w) * size_t(c->params.height);
  Expected e{std::vector<unsigned char>(c->textbuffer, c->textbuffer + cells),
             std::vector<unsigned char>(c->attrbuffer, c->attrbuffer + cells),
             std::vector<unsigned char>(ty_cellcolours(c), ty_cellcolours(c) + 6 * cells)};
  int level[256];
  reference::levels(palette, p, level);
  const unsigned char *rgb = ty_colourimage(c, 0);
  int nch = rgb ? 3 : 1;
  bool pal = c->params.supported & TY_PALETTE256;
  int mode = !pal ? 0 : p.dither == 1 ? 1 : p.dither == 2 ? 2 : 0;
  int half = p.randomval / 2;
  std::vector<double> cur(size_t(x2 - x1 + 2) * 3), next(cur.size());
  auto row = [&](std::vector<double> &r, int ch, int x) -> double & {
    return r[size_t(ch) * size_t(x2 - x1 + 2) + size_t(x - x1 + 1)];
  };
  for (int y = y1; y < y2; ++y) {
    double err[3] = {0, 0, 0};
    for (int x = x1; x < x2; ++x) {
      int v[3][4];  // upper left, upper right, lower left, lower right
      int px[4][2] = {
          {2 * x, 2 * y}, {2 * x + 1, 2 * y}, {2 * x, 2 * y + 1}, {2 * x + 1, 2 * y + 1}};
      for (int ch = 0; ch < nch; ++ch)
        for (int i = 0; i < 4; ++i) {
          size_t at = size_t(px[i][1]) * size_t(c->imgwidth) + size_t(px[i][0]);
          v[ch][i] = level[rgb ? rgb[3 * at + size_t(ch)] : c->imagebuffer[at]];
        }
      if (half) {
        state = int32_t(uint32_t(state) * 1103515245u + 12345u);
        int32_t r[4] = {state, state >> 8, state >> 16, state >> 24};
        for (int ch = 0; ch < nch; ++ch)
          for (int i = 0; i < 4; ++i)
            v[ch][i] = reference::limit(int(v[ch][i] + int64_t(r[i]) % p.randomval - half));
      }
      bool black = true;
      for (int ch = 0; ch < nch; ++ch)
        for (int i = 0; i < 4; ++i) black = black && !v[ch][i];
      const int pix[4] = {1, 0, 3, 2};  // the coverage's order from the pixels'
      double q[3][4];
      for (int ch = 0; ch < nch; ++ch)
        for (int k = 0; k < 4; ++k) {
          q[ch][k] = d::srgblinear[v[ch][pix[k]]];
          if (mode == 1) q[ch][k] += err[ch];
          if (mode == 2 && !black) q[ch][k] += err[ch] * (7.0 / 16) + row(cur, ch, x);
        }
      double choice[4];
      for (int k = 0; k < 4; ++k)
        choice[k] = nch == 3 ? 0.2126 * q[0][k] + 0.7152 * q[1][k] + 0.0722 * q[2][k] : q[0][k];
      d::fitresult fit{};
      int g = glyphs.best(choice, fit);
      double f[3], b[3];
      for (int ch = 0; ch < 3; ++ch) {
        d::fitresult r = nch == 3 ? d::fitglyph(glyphs.fit[size_t(g)], q[ch]) : fit;
        f[ch] = r.f;
        b[ch] = r.b;
      }
      size_t cell = size_t(y) * size_t(w) + size_t(x);
      e.text[cell] = (unsigned char)(glyphs.code[size_t(g)] & 255);
      e.attr[cell] = (unsigned char)(glyphs.code[size_t(g)] >> 8);
      int fi = nch == 3 ? d::nearestcolour(f) : d::nearestgrey(f[0]);
      int bi = nch == 3 ? d::nearestcolour(b) : d::nearestgrey(b[0]);
      for (int ch = 0; ch < 3; ++ch) {
        e.colours[6 * cell + size_t(ch)] =
            (unsigned char)(pal ? d::palettechannel(fi, ch) : d::srgbbyte(f[ch]));
        e.colours[6 * cell + 3 + size_t(ch)] =
            (unsigned char)(pal ? d::palettechannel(bi, ch) : d::srgbbyte(b[ch]));
      }
      for (int ch = 0; mode && ch < nch; ++ch) {
        double r = 0;
        if (mode == 1 || !black) {
          double fl = d::palettelinear(fi, ch), bl = d::palettelinear(bi, ch);
          r = (((q[ch][0] + q[ch][1]) + (q[ch][2] + q[ch][3])) * 0.25 -
               (bl + (fl - bl) * glyphs.fit[size_t(g)].cmean)) *
              0.5;  // half of it carried
        }
        err[ch] = r;
        if (mode == 2) {
          row(next, ch, x - 1) += r * (1.0 / 16);
          row(next, ch, x) += r * (5.0 / 16);
          row(next, ch, x + 1) += r * (3.0 / 16);
        }
      }
    }
    std::swap(cur, next);
    std::fill(next.begin(), next.end(), 0.0);
  }
  return e;
}

// Cells that test the edges of the search, as pixel values upper left, upper right,
// lower left, lower right: flat ones, two levels on every quadrant mask (shown
// exactly by quadrants, pushing f and b out of [0, 1] for other glyphs, tying
// mirrored and complementary glyphs), nearly flat ones.
std::vector<std::array<int, 4>> craftedcells() {
  std::vector<std::array<int, 4>> v;
  for (int g : {0, 1, 17, 128, 254, 255}) v.push_back({g, g, g, g});
  const int levels[][2] = {{0, 255}, {255, 0}, {40, 200}, {13, 14}, {254, 255}};
  for (int mask = 1; mask < 15; ++mask)
    for (const auto &l : levels)
      v.push_back({mask & 1 ? l[0] : l[1], mask & 2 ? l[0] : l[1], mask & 4 ? l[0] : l[1],
                   mask & 8 ? l[0] : l[1]});
  v.push_back({100, 100, 100, 101});
  v.push_back({0, 0, 0, 1});
  v.push_back({255, 255, 254, 255});
  return v;
}

// Fills the picture (colour where the context has a colour picture): the crafted
// cells in grey, then with each channel a different crafted cell, then random
// cells, two-level and uniform.
void fillpicture(ty_context *c, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::array<int, 4>> crafted = craftedcells();
  size_t n = crafted.size();
  unsigned char *rgb = ty_colourimage(c, 0);
  int w = c->params.width, h = c->params.height;
  for (int i = 0; i < w * h; ++i) {
    int x = i % w, y = i / w;
    std::array<int, 4> ch[3];
    size_t k = size_t(i);
    if (seed == 0 && k < n) {
      ch[0] = ch[1] = ch[2] = crafted[k];
    } else if (seed == 0 && k < 2 * n) {
      for (int j = 0; j < 3; ++j) ch[j] = crafted[(k * (3 + 4 * size_t(j)) + size_t(j)) % n];
    } else {
      int mask = int(rng() % 16), a = int(rng() % 256), b = int(rng() % 256);
      for (auto &one : ch)
        for (int p = 0; p < 4; ++p)
          one[size_t(p)] = i % 2 ? int(rng() % 256) : (mask >> p & 1 ? a : b) ^ int(rng() % 8);
    }
    int px[4][2] = {{2 * x, 2 * y}, {2 * x + 1, 2 * y}, {2 * x, 2 * y + 1}, {2 * x + 1, 2 * y + 1}};
    for (int p = 0; p < 4; ++p) {
      size_t at = size_t(px[p][1]) * size_t(c->imgwidth) + size_t(px[p][0]);
      c->imagebuffer[at] = (unsigned char)ch[0][size_t(p)];
      for (int j = 0; rgb && j < 3; ++j) rgb[3 * at + size_t(j)] = (unsigned char)ch[j][size_t(p)];
    }
  }
}

std::vector<int> identity() {
  std::vector<int> p(256);
  for (int i = 0; i < 256; ++i) p[size_t(i)] = i;
  return p;
}

// Renders with the wide way (where the processor has it) and the scalar way, and
// compares each with the brute force, cell by cell.
void checkrender(Screen &s, const Glyphs &glyphs, const int *palette, ty_renderparams p, int x1,
                 int y1, int x2, int y2) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "scalar");
    s.mark();
    int32_t state = d::noisestate;
    ty_renderparams asked = p;
    Expected e = expect(s.c, glyphs, palette, p, x1, y1, x2, y2, state);
    d::colourrender(s.c, palette, &asked, x1, y1, x2, y2, wide);
    EXPECT_EQ(d::noisestate, state);
    int w = s.c->params.width;
    int wrong = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        size_t i = size_t(y) * size_t(w) + size_t(x);
        bool same = s.c->textbuffer[i] == e.text[i] && s.c->attrbuffer[i] == e.attr[i] &&
                    std::equal(e.colours.begin() + long(6 * i), e.colours.begin() + long(6 * i + 6),
                               ty_cellcolours(s.c) + 6 * i);
        if (!same && ++wrong <= 3) {
          ADD_FAILURE() << "cell " << x << "," << y << ": code " << s.code(x, y) << " want "
                        << e.attr[i] * 256 + e.text[i];
        }
      }
    EXPECT_EQ(wrong, 0);
    // Cells outside the rectangle keep their mark.
    size_t cells = size_t(w) * size_t(s.c->params.height);
    EXPECT_EQ(std::string(s.c->textbuffer, s.c->textbuffer + cells),
              std::string(e.text.begin(), e.text.end()));
  }
}

// Every glyph set, grey and colour, 24 bits and the palette, two fonts: crafted and
// random cells without dithering.
TEST(ColourRender, ChoiceMatchesBruteForce) {
  std::vector<int> palette = identity();
  for (const ty_font *font : {&ty_font16, &ty_fontX13})
    for (int mask : {kAscii, kEight, kQuadrants, kAll})
      for (int depth : {0, TY_PALETTE256})
        for (bool colour : {false, true})
          for (unsigned seed : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << font->shortname << " mask " << (mask | depth)
                                            << (colour ? " colour" : " grey") << " seed " << seed);
            Screen s(font, mask | depth, 24, 16);
            ASSERT_NE(ty_cellcolours(s.c), nullptr);
            if (colour) {
              ASSERT_NE(ty_colourimage(s.c, 1), nullptr);
            }
            fillpicture(s.c, seed);
            Glyphs glyphs(font, mask);
            checkrender(s, glyphs, palette.data(), {0, 0, 1.0f, 0, 0, 0}, 0, 0, 24, 16);
          }
}

// The palette's residual carried by both dithering modes, with noise, levels and
// part rectangles; at 24 bits dithering changes nothing.
TEST(ColourRender, DitheringMatchesModel) {
  struct Case {
    ty_renderparams p;
    int x1, y1, x2, y2;
  } cases[] = {
      {{0, 0, 1.0f, 1, 0, 0}, 0, 0, 30, 12}, {{0, 0, 1.0f, 2, 0, 0}, 0, 0, 30, 12},
      {{0, 0, 1.0f, 2, 0, 0}, 3, 2, 17, 9},  {{20, 30, 0.6f, 2, 1, 0}, 0, 0, 30, 12},
      {{0, 0, 1.0f, 2, 0, 40}, 1, 1, 29, 11}, {{0, 0, 1.0f, 0, 0, 40}, 0, 0, 30, 12},
      {{0, 0, 1.0f, 3, 0, 0}, 0, 0, 30, 12},
  };
  std::vector<int> palette = identity(), squares(256);
  for (int i = 0; i < 256; ++i) squares[size_t(i)] = i * i / 255;
  for (int depth : {TY_PALETTE256, 0})
    for (bool colour : {false, true})
      for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << (colour ? " colour" : " grey")
                                        << " dither " << k.p.dither << " noise " << k.p.randomval
                                        << " rect " << k.x1 << "," << k.y1);
        Screen s(&ty_font16, kAll | depth, 30, 12);
        if (colour) {
          ASSERT_NE(ty_colourimage(s.c, 1), nullptr);
        }
        fillpicture(s.c, 7);
        rendertest::photo(s.c);  // grey: smooth areas where errors travel far
        Glyphs glyphs(&ty_font16, kAll);
        checkrender(s, glyphs, k.p.bright ? squares.data() : palette.data(), k.p, k.x1, k.y1,
                    k.x2, k.y2);
      }
}

std::string text(const Screen &s) {
  return std::string(s.c->textbuffer, s.c->textbuffer + s.c->params.width * s.c->params.height);
}

// The public renderers: ty_render and ty_renderpalette as the model says, clipped;
// ty_fastrender takes the raw values, without levels, noise or carried error.
TEST(ColourRender, PublicRenderers) {
  Screen s(&ty_font16, kAll | TY_PALETTE256, 20, 10);
  ASSERT_NE(ty_colourimage(s.c, 1), nullptr);
  fillpicture(s.c, 3);
  Glyphs glyphs(&ty_font16, kAll);
  std::vector<int> palette = identity();
  ty_renderparams p = {10, 0, 1.0f, 2, 0, 0};
  int32_t state = d::noisestate;
  Expected e = expect(s.c, glyphs, palette.data(), p, 0, 0, 20, 10, state);
  ty_render(s.c, &p, -5, -5, 40, 40);
  EXPECT_EQ(text(s), std::string(e.text.begin(), e.text.end()));
  EXPECT_EQ(std::vector<unsigned char>(ty_cellcolours(s.c), ty_cellcolours(s.c) + 1200), e.colours);
  s.mark();
  ty_renderpalette(s.c, palette.data(), &p, 0, 0, 20, 10);
  EXPECT_EQ(std::vector<unsigned char>(ty_cellcolours(s.c), ty_cellcolours(s.c) + 1200), e.colours);

  ty_renderparams raw = {0, 0, 1.0f, 0, 0, 0};
  s.mark();
  e = expect(s.c, glyphs, palette.data(), raw, 2, 1, 15, 8, state);
  ty_fastrender(s.c, 2, 1, 15, 8);
  EXPECT_EQ(text(s), std::string(e.text.begin(), e.text.end()));
  EXPECT_EQ(std::vector<unsigned char>(ty_cellcolours(s.c), ty_cellcolours(s.c) + 1200), e.colours);
  ty_fastrender(s.c, 30, 0, 40, 5);  // wholly outside: nothing
  EXPECT_EQ(text(s), std::string(e.text.begin(), e.text.end()));
}

// The glyph set follows the font and the mask: after ty_setfont or ty_setsupported
// a context renders as one opened with them.
TEST(ColourRender, SetFollowsFontAndMask) {
  Screen s(&ty_font16, kAscii, 20, 10), fresh(&ty_fontX13, kAll, 20, 10);
  for (Screen *one : {&s, &fresh}) {
    ASSERT_NE(ty_colourimage(one->c, 1), nullptr);
    fillpicture(one->c, 5);
  }
  ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
  ty_render(s.c, &p, 0, 0, 20, 10);
  unsigned char *image = ty_colourimage(s.c, 0);
  ty_setfont(s.c, &ty_fontX13);
  ty_setsupported(s.c, kAll);
  EXPECT_EQ(ty_colourimage(s.c, 0), image);  // colours stay in the mask: so does the picture
  ty_render(s.c, &p, 0, 0, 20, 10);
  ty_render(fresh.c, &p, 0, 0, 20, 10);
  EXPECT_EQ(s.cells(), fresh.cells());
  EXPECT_EQ(std::string(reinterpret_cast<char *>(ty_cellcolours(s.c)), 1200),
            std::string(reinterpret_cast<char *>(ty_cellcolours(fresh.c)), 1200));
}

// The glyph sets that come with the library are byte for byte what buildglyphset
// makes, and contexts of their font and mask render with them; the default font
// has them for every mask.
TEST(ColourRender, ReadyMadeSetsEqualAFreshBuild) {
  auto fresh = std::make_unique<d::glyphset>();
  int defaults = 0;
  ASSERT_GT(d::kReadySetCount, 0);
  for (int i = 0; i < d::kReadySetCount; ++i) {
    const d::readyset &r = d::kReadySets[i];
    SCOPED_TRACE(std::string(r.font->shortname) + " bits " + std::to_string(r.bits));
    ASSERT_TRUE(d::buildglyphset(r.font, nullptr, r.bits, *fresh));
    EXPECT_EQ(std::memcmp(fresh.get(), r.words, sizeof(d::glyphset)), 0);
    Screen s(r.font, kAscii | r.bits, 4, 2);
    const d::glyphset *used = d::glyphsetfor(s.c);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(std::memcmp(used, fresh.get(), sizeof(d::glyphset)), 0);
    defaults += r.font == &ty_font16;
  }
  EXPECT_EQ(defaults, 4);
}

// A flat picture gives blanks (the lowest code) in the picture's level, and grey
// cells have equal channels.
TEST(ColourRender, FlatAndGreyCells) {
  Screen s(&ty_font16, kAll, 8, 4);
  for (int i = 0; i < s.c->imgwidth * s.c->imgheight; ++i) s.c->imagebuffer[i] = 130;
  ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
  ty_render(s.c, &p, 0, 0, 8, 4);
  const unsigned char *colours = ty_cellcolours(s.c);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(s.c->attrbuffer[i] * 256 + s.c->textbuffer[i], TY_COLOUR * 256 + ' ');
    for (int k = 0; k < 6; ++k) EXPECT_EQ(colours[6 * i + k], 130);
  }
  rendertest::photo(s.c);
  ty_render(s.c, &p, 0, 0, 8, 4);
  for (int i = 0; i < 32; ++i) {
    EXPECT_TRUE(colours[6 * i] == colours[6 * i + 1] && colours[6 * i + 1] == colours[6 * i + 2]);
    EXPECT_TRUE(colours[6 * i + 3] == colours[6 * i + 4] &&
                colours[6 * i + 4] == colours[6 * i + 5]);
  }
}

// Without TY_COLOURS in force a driver's colour bits change nothing: the memory
// driver reports them, and renders as a driver without them does.
TEST(ColourRender, NotAskedChangesNothing) {
  for (int mask : {7, 7 | TY_GREYS, 7 | TY_EIGHT | TY_QUADRANTS}) {
    ty_displayparams p = {};
    p.font = &ty_font16;
    p.supported = mask;
    p.width = 30;
    p.height = 10;
    ty_context *mem = ty_init(&mem_d, &p, nullptr);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->params.supported & TY_COLOURS, 0);
    EXPECT_EQ(ty_cellcolours(mem), nullptr);
    EXPECT_EQ(ty_colourimage(mem, 1), nullptr);
    Screen s(&ty_font16, mask, 30, 10);
    for (ty_context *c : {mem, s.c}) {
      rendertest::photo(c);
      ty_renderparams r = {0, 0, 1.0f, 2, 0, 0};
      ty_render(c, &r, 0, 0, 30, 10);
    }
    EXPECT_EQ(std::string(mem->textbuffer, mem->textbuffer + 300) +
                  std::string(mem->attrbuffer, mem->attrbuffer + 300),
              s.cells());
    ty_close(mem);
  }
}

}  // namespace
