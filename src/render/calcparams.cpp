// Glyph parameters: the brightness of each quarter of every character in every attribute.
#include <cstdint>

#include "render/internal.h"
#include "tylib.h"

namespace ty::detail {
namespace {

constexpr int kCodes = 1280;

// Bold-font extra of one half-byte (bits 0-3 of n): b0 + [b0 & ~b1] + [b1 & ~b2] + [b2 & ~b3].
int boldextra(unsigned n) {
  int b0 = n & 1, b1 = (n >> 1) & 1, b2 = (n >> 2) & 1, b3 = (n >> 3) & 1;
  return b0 + (b0 & !b1) + (b1 & !b2) + (b2 & !b3);
}

// Raw quarter values of one glyph: lit pixels (times 8) and bold-font extras, in the
// record's order upper right, upper left, lower right, lower left.
struct rawglyph {
  int lit[4];
  int extra[4];
};

rawglyph rawvalues(const unsigned char *glyph, int height) {
  rawglyph g = {};
  int upper = height / 2;
  for (int row = 0; row < height; ++row) {
    unsigned b = glyph[row];
    int q = row < upper ? 0 : 2;
    g.lit[q] += __builtin_popcount(b & 0x0F);
    g.lit[q + 1] += __builtin_popcount(b & 0xF0);
    g.extra[q] += boldextra(b & 0x0F);
    g.extra[q + 1] += boldextra(b >> 4);
  }
  for (int q = 0; q < 4; ++q) {
    g.lit[q] *= 8;
    g.extra[q] *= 8;
  }
  return g;
}

}  // namespace

void calcparams(const ty_font *font, ty_glyphparams *records, int supported,
                double dimmul, double boldmul, const xarith &xa) {
  int h = font->height;
  int values[kCodes][4];
  for (int ch = 0; ch < 256; ++ch) {
    rawglyph g = rawvalues(font->data + ch * h, h);
    for (int q = 0; q < 4; ++q) {
      int v = g.lit[q];
      values[TY_NORMAL * 256 + ch][q] = v;
      values[TY_DIM * 256 + ch][q] = xa.div(v + 1, dimmul);
      values[TY_BOLD * 256 + ch][q] = xa.mul(boldmul, v);
      values[TY_BOLDFONT * 256 + ch][q] = v + g.extra[q];
      values[TY_REVERSE * 256 + ch][q] = 16 * h - v;
    }
  }

  // Sums are kept in 64 bits so that extreme multipliers cannot overflow them.
  int64_t sums[kCodes];
  int64_t minsum = 50000, maxsum = 0;
  for (int i = 0; i < kCodes; ++i) {
    sums[i] = int64_t(values[i][0]) + values[i][1] + values[i][2] + values[i][3];
    if (!usable(i, supported)) continue;
    if (sums[i] < minsum) minsum = sums[i];
    if (sums[i] > maxsum) maxsum = sums[i];
  }
  int64_t range = maxsum - minsum;
  int64_t m4 = minsum / 4, range4 = range / 4;

  // A zero range (one brightness for every usable code) gives all-zero records.
  for (int i = 0; i < kCodes; ++i) {
    int q[4];
    for (int k = 0; k < 4; ++k) {
      int v = range4 ? xa.scale(255, range4, values[i][k] - m4) : 0;
      q[k] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
    records[i].upperright = q[0];
    records[i].upperleft = q[1];
    records[i].lowerright = q[2];
    records[i].lowerleft = q[3];
    records[i].total = range ? xa.scale(1020, range, sums[i] - minsum) : 0;
  }
}

}  // namespace ty::detail

void ty_calcparams(const ty_font *font, ty_glyphparams *records, int supported,
                   double dimmul, double boldmul) {
  ty::detail::calcparams(font, records, supported, dimmul, boldmul,
                         ty::detail::xarith_native());
}
