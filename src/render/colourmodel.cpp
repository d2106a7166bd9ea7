// The glyph records of colour cells, built from a bitmap font or a model's looks, and the reference
// fit that defines which glyph and levels a cell gets.
#include "render/colourmodel.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "render/internal.h"

namespace ty::detail {

namespace {

// Glyph `ch` of the font: its quarters' lit shares and texture.
glyphmodel fromfont(const ty_font *font, const double *texture, int ch) {
  glyphmodel g{};
  quartercoverage(font, ch, g.coverage);
  g.texture = texture[ch] / (255.0 * 255.0);
  g.code = TY_COLOUR * 256 + ch;
  return g;
}

// A glyph that terminals draw as exact quarters: the quarters of `mask` (1 upper
// left, 2 upper right, 4 lower left, 8 lower right) lit, no texture.
// (A loop: GCC 12 for -march=znver3 merges four such assignments wrongly.)
glyphmodel exact(int attr, int ch, int mask) {
  static constexpr int kBit[4] = {2, 1, 8, 4};  // upper right, upper left, lower right, lower left
  glyphmodel g{};
  for (int k = 0; k < 4; ++k) g.coverage[k] = double((mask & kBit[k]) != 0);
  g.texture = 0;
  g.code = attr * 256 + ch;
  return g;
}

// Glyph `ch` as a model's look describes it.
glyphmodel fromlook(const ty_glyphlook &look, int ch) {
  glyphmodel g{};
  lookcoverage(look, g.coverage);
  g.texture = looktexture(look);
  g.code = TY_COLOUR * 256 + ch;
  return g;
}

inline double distance(const glyphfit &g, const double x[4], double f, double b) {
  return fitdistance<double>(g, x, f, b);
}

}  // namespace

int colourglyphs(const ty_font *font, const ty_glyphmodel *model, int supported,
                 glyphmodel *out) {
  double texture[256];
  if (!model && !greytexture(font, texture)) return -1;
  lookindex looks(model);
  int n = 0;
  // From the model where there is one (leaving out what it lacks), else the font.
  auto glyph = [&](int ch) {
    if (!model)
      out[n++] = fromfont(font, texture, ch);
    else if (looks.of[ch])
      out[n++] = fromlook(*looks.of[ch], ch);
  };
  for (int ch = 32; ch <= 126; ++ch) glyph(ch);
  if (supported & TY_EIGHT) {
    for (int ch : {0xB0, 0xB1, 0xB2}) glyph(ch);
    out[n++] = exact(TY_COLOUR, 0xDB, 15);  // full block
    out[n++] = exact(TY_COLOUR, 0xDC, 12);  // lower half
    out[n++] = exact(TY_COLOUR, 0xDD, 5);   // left half
    out[n++] = exact(TY_COLOUR, 0xDE, 10);  // right half
    out[n++] = exact(TY_COLOUR, 0xDF, 3);   // upper half
  }
  if (supported & TY_QUADRANTS)
    for (int mask = 0; mask < 16; ++mask) out[n++] = exact(TY_QUADRANT, mask, mask);
  return n;
}

glyphfit prepare(const glyphmodel &m) {
  glyphfit g{};
  for (int k = 0; k < 4; ++k) {
    g.c[k] = m.coverage[k];
    g.w[k] = 1 - m.coverage[k];
    g.h[k] = m.coverage[k] - 0.5;
  }
  g.cmean = sum4<double>(g.c[0], g.c[1], g.c[2], g.c[3]) * 0.25;
  double gg[4], cc[4], ww[4];
  for (int k = 0; k < 4; ++k) {
    g.g[k] = g.c[k] - g.cmean;
    gg[k] = g.g[k] * g.g[k];
    cc[k] = g.c[k] * g.c[k];
    ww[k] = g.w[k] * g.w[k];
  }
  g.lt = kGreyLambda * m.texture;
  g.den = sum4<double>(gg[0], gg[1], gg[2], gg[3]) + g.lt;
  g.denc = sum4<double>(cc[0], cc[1], cc[2], cc[3]) + g.lt;
  g.denw = sum4<double>(ww[0], ww[1], ww[2], ww[3]) + g.lt;
  g.rden = g.den != 0 ? 1 / g.den : 0;
  g.rdenc = g.denc != 0 ? 1 / g.denc : 0;
  g.rdenw = g.denw != 0 ? 1 / g.denw : 0;
  return g;
}

fitresult fitglyph(const glyphfit &g, const double x[4], bool needd) {
  double mean = sum4<double>(x[0], x[1], x[2], x[3]) * 0.25;
  fitresult r;
  if (g.den == 0) {
    // One level shows everywhere; the other takes the same value.
    r.f = r.b = clamp01(mean);
    r.d = distance(g, x, r.f, r.b);
    return r;
  }
  // Centred: the shown mean is the cell's, the contrast f - b the projection of
  // the cell's deviations on the glyph's.
  centredfit<double>(g, x, r.f, r.b);
  if (r.f >= 0 && r.f <= 1 && r.b >= 0 && r.b <= 1) {
    r.d = needd ? distance(g, x, r.f, r.b) : 0;
    return r;
  }
  // The least lies on an edge whose limit the unconstrained fit breaks (between
  // a point of the box and the unconstrained least the distance falls all the
  // way, so a better point would be found on that edge): the least of those
  // edges, the first of equals.
  bool broken[4] = {r.f < 0, r.f > 1, r.b < 0, r.b > 1};
  r.d = INFINITY;
  for (int edge = 0; edge < 4; ++edge) {
    if (!broken[edge]) continue;
    double f, b, dist;
    edgefit<double>(g, x, edge, f, b, dist);
    if (dist < r.d) {
      r.f = f;
      r.b = b;
      r.d = dist;
    }
  }
  return r;
}

}  // namespace ty::detail
