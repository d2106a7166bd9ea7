// Tests of grey pairs: the pair model against a plain one, the grey table against a
// brute-force search, and what the memory driver keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "render/internal.h"
#include "rendertest.h"
#include "tylib.h"

namespace {

using rendertest::Screen;

double linear(int srgb) {
  double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

bool lit(const ty_font *f, int ch, int x, int y) {
  return (f->data[ch * f->height + y] >> (7 - x)) & 1;
}

// Quarter k (upper right, upper left, lower right, lower left) of pixel (x, y).
int quarterof(const ty_font *f, int x, int y) {
  return (y < f->height / 2 ? 0 : 2) + (x < 4 ? 1 : 0);
}

// Quarter means of glyph ch in foreground f and background b, pixel by pixel, times 255.
struct Quarters {
  double q[4];
};

Quarters plainquarters(const ty_font *font, int ch, int f, int b) {
  double lf = linear(85 * f), lb = linear(85 * b);
  int count[4] = {}, pixels[4] = {};
  for (int y = 0; y < font->height; ++y)
    for (int x = 0; x < 8; ++x) {
      ++pixels[quarterof(font, x, y)];
      count[quarterof(font, x, y)] += lit(font, ch, x, y);
    }
  Quarters p;
  for (int k = 0; k < 4; ++k) p.q[k] = 255 * (lb + (lf - lb) * count[k] / pixels[k]);
  return p;
}

// The blurred energy of the glyph less its quarter means, per quarter pixel: a double
// sum over pixel pairs of the kernel's autocorrelation, rather than by blurring.
double plaintexture(const ty_font *font, int ch) {
  int h = font->height;
  auto autocorrelation = [](double sigma, int span) {
    int r = int(std::ceil(3 * sigma));
    std::vector<double> g(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += g[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    std::vector<double> a(size_t(2 * span + 1));
    for (int d = -span; d <= span; ++d)
      for (int i = 0; i < int(g.size()); ++i)
        if (i + d >= 0 && i + d < int(g.size()))
          a[size_t(d + span)] += g[size_t(i)] * g[size_t(i + d)] / (sum * sum);
    return a;
  };
  std::vector<double> ax = autocorrelation(4.0, 7), ay = autocorrelation(h / 4.0, h - 1);
  Quarters means = plainquarters(font, ch, 3, 0);
  std::vector<double> r(size_t(8 * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 8; ++x)
      r[size_t(y * 8 + x)] = lit(font, ch, x, y) - means.q[quarterof(font, x, y)] / 255;
  double energy = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 8; ++x)
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < 8; ++u)
          energy += r[size_t(y * 8 + x)] * r[size_t(v * 8 + u)] * ax[size_t(u - x + 7)] *
                    ay[size_t(v - y + h - 1)];
  return 255.0 * 255.0 * energy / (2.0 * h);
}

std::vector<const ty_font *> fonts() {
  std::vector<const ty_font *> v;
  for (const ty_font *const *f = ty_fonts; *f; ++f) v.push_back(*f);
  return v;
}

// The codes of every pair, each character the mask allows; their quarter values and
// texture costs, and the context's records, against the plain model.
TEST(GreyModel, PairsAgainstPlainModel) {
  const double lambda = 2.5;
  std::vector<ty::detail::greycode> codes(16 * 256);
  for (const ty_font *font : fonts()) {
    SCOPED_TRACE(font->shortname);
    int n = ty::detail::greycodes(font, nullptr, TY_GREYS | TY_EXTENDED, lambda, codes.data());
    ASSERT_EQ(n, 16 * 255);  // every character but 0, in every pair
    Screen s(font, TY_GREYS | TY_EXTENDED, 4, 2);
    ASSERT_NE(ty_mktable(s.c), nullptr);
    std::vector<double> texture(256);
    for (int ch = 1; ch < 256; ++ch) texture[size_t(ch)] = plaintexture(font, ch);
    for (int j = 0; j < n; ++j) {
      const ty::detail::greycode &g = codes[size_t(j)];
      ASSERT_EQ(g.code, (16 + j / 255) * 256 + 1 + j % 255);
      int ch = g.code & 255, f = j / 255 / 4, b = j / 255 % 4;
      Quarters p = plainquarters(font, ch, f, b);
      double total = 0;
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.q[k], 16 * p.q[k], 0.5 + 1e-6) << g.code << " quarter " << k;
        total += p.q[k];
      }
      double contrast = linear(85 * f) - linear(85 * b);
      double cost = lambda * contrast * contrast * texture[size_t(ch)] * 256;
      EXPECT_NEAR(g.cost, cost, 0.5 + 1e-6 * cost) << g.code;
      const ty_glyphparams &r = s.c->glyphparams[g.code];
      int q[4] = {r.upperright, r.upperleft, r.lowerright, r.lowerleft};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], p.q[k], 0.5 + 1e-6) << g.code;
      EXPECT_NEAR(r.total, total, 0.5 + 1e-6) << g.code;
    }
  }
}

// Texture: none for blank and full glyphs, and a stripe pattern fine enough to vanish
// in the blur costs less than coarse blocks of the same quarter values.
TEST(GreyModel, TextureFollowsWhatTheBlurLeaves) {
  static unsigned char data[256 * 16] = {};
  for (int y = 0; y < 16; ++y) {
    data[1 * 16 + y] = 0xFF;                   // full
    data[2 * 16 + y] = 0xAA;                   // fine stripes: half of every quarter
    data[3 * 16 + y] = (y % 8) < 4 ? 0xFF : 0; // bands four rows high: half of every quarter
  }
  static const ty_font font = {data, 16, "test", "test"};
  double t[256];
  ASSERT_TRUE(ty::detail::greytexture(&font, t));
  EXPECT_EQ(t[0], 0);
  EXPECT_NEAR(t[1], 0, 1e-9);
  EXPECT_GT(t[2], 0);
  EXPECT_GT(t[3], 4 * t[2]);
  EXPECT_NEAR(t[2], plaintexture(&font, 2), 1e-9 * t[2]);
  EXPECT_NEAR(t[3], plaintexture(&font, 3), 1e-9 * t[3]);
}

// The nearest code of a grid point or grey by plain search over every pair code.
int bruteforce(const std::vector<ty::detail::greycode> &codes, const int x[4]) {
  int best = -1;
  int64_t bestd = 0;
  for (const ty::detail::greycode &g : codes) {
    int64_t d = ty::detail::greydist(g, x);
    if (best < 0 || d < bestd) {
      best = g.code;
      bestd = d;
    }
  }
  return best;
}

TEST(GreyTable, NearestByBruteForce) {
  for (const ty_font *font : {&ty_font16, &ty_fontX13})
    for (int mask : {TY_GREYS | 7, TY_GREYS | TY_EXTENDED | TY_EIGHT}) {
      SCOPED_TRACE(testing::Message() << font->shortname << " mask " << mask);
      Screen s(font, mask, 4, 2);
      ASSERT_NE(ty_mktable(s.c), nullptr);
      std::vector<ty::detail::greycode> codes(16 * 256);
      int n = ty::detail::greycodes(font, nullptr, mask, ty::detail::kGreyLambda, codes.data());
      codes.resize(size_t(n));
      for (int g = 0; g < 256; ++g) {
        int x[4] = {16 * g, 16 * g, 16 * g, 16 * g};
        ASSERT_EQ(s.c->filltable[g], bruteforce(codes, x)) << "grey " << g;
      }
      // A spread sample of grid points, the corners among them.
      for (unsigned k = 0; k < 65536; k += 11) {
        int x[4] = {272 * int(k >> 12), 272 * int((k >> 8) & 15), 272 * int((k >> 4) & 15),
                    272 * int(k & 15)};
        ASSERT_EQ(s.c->table[k], bruteforce(codes, x)) << "grid point " << k;
      }
      ASSERT_EQ(s.c->table[65535], bruteforce(codes, std::vector<int>(4, 4080).data()));
    }
}

// Greys that the pairs show exactly map to those pairs; every entry is a pair code
// with a character the mask allows; the pairs of the classic looks keep their values.
TEST(GreyTable, ExactGreysAndClassicLooks) {
  Screen s(&ty_font16, TY_GREYS | 7, 4, 2);
  ASSERT_NE(ty_mktable(s.c), nullptr);
  EXPECT_EQ(s.c->filltable[0], TY_GREY(0, 0) * 256 + ' ');
  EXPECT_EQ(s.c->filltable[255], TY_GREY(0, 3) * 256 + ' ');  // a blank on white
  EXPECT_EQ(s.c->glyphparams[s.c->filltable[255]].total, 1020);
  EXPECT_EQ(s.c->table[0], TY_GREY(0, 0) * 256 + ' ');
  EXPECT_EQ(s.c->table[65535], TY_GREY(0, 3) * 256 + ' ');
  for (int i = 0; i < 65536; ++i) {
    int attr = s.c->table[i] >> 8, ch = s.c->table[i] & 255;
    ASSERT_TRUE(attr >= 16 && attr < 32 && ch >= 32 && ch <= 126) << i;
  }
  EXPECT_EQ(TY_GREY(2, 0), 24);  // normal: light grey on black
  EXPECT_EQ(TY_GREY(3, 0), 28);  // bold: white on black
  EXPECT_EQ(TY_GREY(1, 0), 20);  // dim: dark grey on black
  EXPECT_EQ(TY_GREY(0, 2), 18);  // reverse: black on light grey
}

// The memory driver offers pairs to a program that asks for them and keeps their raw
// attribute values; without asking, the classic attributes stay.
TEST(GreyPairs, MemoryDriverKeepsRawValues) {
  for (int asked : {7, 7 | TY_GREYS}) {
    ty_displayparams p = {};
    p.font = &ty_font16;
    p.supported = asked;
    p.width = 30;
    p.height = 10;
    ty_context *c = ty_init(&mem_d, &p, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->drvparams.supported, 0x197 | TY_GREYS | TY_COLOURS | TY_QUADRANTS);
    EXPECT_EQ(c->params.supported, asked);
    rendertest::photo(c);
    ty_renderparams r = {0, 0, 1.0f, 2, 0, 0};
    ty_render(c, &r, 0, 0, 30, 10);
    ty_flush(c);
    int pairs = 0, classic = 0;
    for (int i = 0; i < 300; ++i) {
      pairs += c->attrbuffer[i] >= 16 && c->attrbuffer[i] < 32;
      classic += c->attrbuffer[i] <= TY_BOLD;
    }
    EXPECT_EQ(asked & TY_GREYS ? pairs : classic, 300);
    ty_close(c);
  }
}

}  // namespace
