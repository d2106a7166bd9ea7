// The model of colour cells: one record per glyph (what the renderer needs of
// its shape) and the reference fit of a glyph's two levels to a cell.
#pragma once
#include "tylib.h"

namespace ty::detail {

// One glyph of colour cells. Coverage is the share of each quarter (upper right,
// upper left, lower right, lower left) that the glyph lights, in linear light;
// texture the blurred energy of its pattern beyond the quarter means, per
// quarter pixel, white 1. Nothing else of the glyph reaches the renderer.
struct glyphmodel {
  double coverage[4];
  double texture;
  int code;  // attribute (TY_COLOUR or TY_QUADRANT) * 256 + byte
};

// ASCII, the eight blocks and shades, the sixteen quadrant masks.
constexpr int kMaxColourGlyphs = 95 + 8 + 16;

// The glyphs of colour cells under a mask, in increasing code order, built from
// a bitmap font, or from a model's looks when there is one (leaving out the
// characters it lacks): ASCII 32-126; with TY_EIGHT the code page 437 blocks and
// shades (the blocks as exact quarters, the shades from the font or model); with
// TY_QUADRANTS the quadrant masks as exact quarters. Returns their number, or -1
// when memory ran out.
int colourglyphs(const ty_font *font, const ty_glyphmodel *model, int supported,
                 glyphmodel *out);

// What the fit of one glyph needs, derived once from its record.
struct glyphfit {
  double c[4], w[4], h[4];  // coverage, 1 - coverage and coverage - 1/2
  double cmean, g[4];      // mean coverage, and coverage less it
  double lt;               // kGreyLambda * texture
  double den, denc, denw;  // sums of g^2, c^2 and w^2, each plus lt
  double rden, rdenc, rdenw;  // their reciprocals, 0 for a zero one
};
glyphfit prepare(const glyphmodel &g);

// Levels f and b and the distance D of a glyph shown on a cell.
struct fitresult {
  double f, b, d;
};

// The reference fit: quarters x (the coverage's order) shown as b + (f - b) c_k,
// D(f, b) = sum_k (b + (f - b) c_k - x_k)^2 + lt (f - b)^2, least over f, b in
// [0, 1]: the unconstrained least squares when it lies inside, else the best of
// the box's edges whose limits it breaks. Where the glyph leaves a level free (a
// blank or full glyph without texture) f = b. With `needd` false and the
// unconstrained fit inside, d is not computed (f and b are the same).
fitresult fitglyph(const glyphfit &g, const double x[4], bool needd = true);

// Always inlined, so that in a wide caller the vector arithmetic runs wide.
#if defined(__GNUC__) || defined(__clang__)
#define TY_FITINLINE __attribute__((always_inline)) inline
#else
#define TY_FITINLINE inline
#endif

// The arithmetic of the reference's unconstrained fit and of its distance, for
// doubles and for vectors of them alike (V has +, -, * and a constructor from
// double), so that a wide path computes bit for bit what the reference does.
template <class V>
TY_FITINLINE V sum4(const V &a, const V &b, const V &c, const V &d) {
  return (a + b) + (c + d);
}
// (Written out quarter by quarter: loops over arrays of vectors stay in memory.)
template <class V>
TY_FITINLINE void centredfit(const glyphfit &g, const V x[4], V &f, V &b) {
  V mean = sum4(x[0], x[1], x[2], x[3]) * V(0.25);
  V d = sum4(V(g.g[0]) * (x[0] - mean), V(g.g[1]) * (x[1] - mean), V(g.g[2]) * (x[2] - mean),
             V(g.g[3]) * (x[3] - mean)) *
        V(g.rden);
  f = mean + d * V(1 - g.cmean);
  b = mean - d * V(g.cmean);
}
// Limits to [0, 1]; a vector type brings its own, lane by lane the same.
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

template <class V>
TY_FITINLINE V squarederror(const glyphfit &g, const V x[4], const V &f, const V &b, int k) {
  // Shown as the middle of the levels plus their difference times the coverage
  // less one half: exactly the level where f = b, and the same bit for bit for a
  // glyph's complement (coverage 1 - c, the levels swapped).
  V s = ((f + b) * V(0.5) + (f - b) * V(g.h[k])) - x[k];
  return s * s;
}
template <class V>
TY_FITINLINE V fitdistance(const glyphfit &g, const V x[4], const V &f, const V &b) {
  return sum4(squarederror(g, x, f, b, 0), squarederror(g, x, f, b, 1),
              squarederror(g, x, f, b, 2), squarederror(g, x, f, b, 3)) +
         V(g.lt) * (f - b) * (f - b);
}
// The least on one edge of the box, edges 0 to 3 being f = 0, f = 1, b = 0, b = 1:
// the free level moves from the fixed one by the projection of what is left.
template <class V>
TY_FITINLINE void edgefit(const glyphfit &g, const V x[4], int edge, V &f, V &b, V &d) {
  double fixed = edge & 1;
  const double *along = edge < 2 ? g.w : g.c;
  double reciprocal = edge < 2 ? g.rdenw : g.rdenc;
  V level(fixed);
  if (reciprocal != 0) {
    V base(fixed);
    V moved = sum4(V(along[0]) * (x[0] - base), V(along[1]) * (x[1] - base),
                   V(along[2]) * (x[2] - base), V(along[3]) * (x[3] - base));
    level = clamp01(base + moved * V(reciprocal));
  }
  f = edge < 2 ? V(fixed) : level;
  b = edge < 2 ? level : V(fixed);
  d = fitdistance<V>(g, x, f, b);
}

}  // namespace ty::detail
