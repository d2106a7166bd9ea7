// The steps of the colour renderer that have a wide twin: the bound of the glyph
// choice over all glyphs at once, and the fit of one glyph to four channels.
#pragma once
#include <cstdint>

#include "render/colourmodel.h"

namespace ty::detail {

// Glyph columns of the bound: room for every glyph, a multiple of eight.
constexpr int kBoundColumns = 120;

// The bound works in the three directions in which a cell's quarters (upper
// right, upper left, lower right, lower left) can deviate from their mean:
// upper less lower, right less left, and one diagonal less the other, each
// halved, so that they are orthonormal. A cell's deviations there are h; glyph
// j's centred coverage, divided by the square root of its fit's denominator, is
// u_j (zero for a glyph without one and for the padding). The glyph's least
// distance without the [0, 1] limits is then |h|^2 - p_j^2 with p_j = u_j . h, a
// lower bound of its reference distance.
struct boundrows {
  float u[3][kBoundColumns];
};

// The deviations h of quarters x, in floats.
inline void directions(const double x[4], float h[3]) {
  h[0] = float(((x[0] + x[1]) - (x[2] + x[3])) * 0.5);
  h[1] = float(((x[0] + x[2]) - (x[1] + x[3])) * 0.5);
  h[2] = float(((x[0] + x[3]) - (x[1] + x[2])) * 0.5);
}

// The first glyph with the largest p_j^2, that value, and the largest of the others.
struct projection {
  int best;
  float top, second;
};

// One way of computing the steps; the wide one (AVX2) gives the same values.
struct colourops {
  // Over the first `columns` glyphs (a multiple of eight).
  projection (*project)(const boundrows &rows, int columns, const float h[3]);
  // p_j^2 into p2 and bit j % 32 of word j / 32 set where it is at least `limit`.
  void (*candidates)(const boundrows &rows, int columns, const float h[3], float limit,
                     float *p2, uint32_t *bits);
  // out[l] = fitglyph(g, lane l of x), x[k][l] being quarter k of lane l.
  void (*fit4)(const glyphfit &g, const double x[4][4], fitresult out[4]);
};

extern const colourops scalarops;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TY_HAVE_WIDECOLOUR 1
extern const colourops wideops;  // only where wide() holds
#endif

// The wide way where asked for and the processor has it, else the scalar one.
const colourops &colouropsfor(bool wide);

}  // namespace ty::detail
