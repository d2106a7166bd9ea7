// The grey-pair model: quarter values of a glyph in a foreground and a background grey,
// added up in linear light, and the texture cost of each glyph's pattern.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/internal.h"
#include "tylib.h"

namespace ty::detail {

namespace {

// Lit pixels and pixel count of each quarter of glyph ch, in the record's order
// upper right, upper left, lower right, lower left.
struct quarters {
  int lit[4];
  int pixels[4];
};

quarters countquarters(const ty_font *font, int ch) {
  int h = font->height, upper = h / 2;
  const unsigned char *glyph = font->data + size_t(ch) * size_t(h);
  quarters g = {{0, 0, 0, 0}, {4 * upper, 4 * upper, 4 * (h - upper), 4 * (h - upper)}};
  for (int row = 0; row < h; ++row) {
    int q = row < upper ? 0 : 2;
    g.lit[q] += __builtin_popcount(glyph[row] & 0x0Fu);
    g.lit[q + 1] += __builtin_popcount(glyph[row] & 0xF0u);
  }
  return g;
}

// Mean of a quarter in foreground f and background b (linear, white 1), times 255.
// A quarter without pixels (a font one row high) shows the background.
double quartervalue(const quarters &g, int k, int f, int b) {
  if (!g.pixels[k]) return 255 * greylinear[b];
  return 255 * (greylinear[b] * (g.pixels[k] - g.lit[k]) + greylinear[f] * g.lit[k]) /
         g.pixels[k];
}

// Autocorrelation a[d], d = -span..span, of the normalised discrete Gaussian of the
// given deviation with taps -r..r, r = ceil(3 sigma); `taps` is scratch for 2r + 1.
void autocorrelation(double sigma, int span, double *taps, double *a) {
  int r = int(std::ceil(3 * sigma));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += taps[i + r] = std::exp(-i * i / (2 * sigma * sigma));
  for (int d = -span; d <= span; ++d) {
    double s = 0;
    for (int i = 0; i <= 2 * r; ++i)
      if (i + d >= 0 && i + d <= 2 * r) s += taps[i] * taps[i + d];
    a[d + span] = s / (sum * sum);
  }
}

}  // namespace

// The blur is half a cell: a deviation of 4 font pixels across (half the 8-pixel
// width) and a quarter of the height down, which is 4 for a 16-row font, so that the
// blur has the same shape on the screen whatever the font. The pattern is the
// glyph less its quarter means, zero around the cell. Its blurred energy is summed
// over pixel pairs, weighted by the kernel's autocorrelation at their offset: the
// same as blurring and summing the squares, without the blurred picture.
bool greytexture(const ty_font *font, double texture[256]) {
  int h = font->height, upper = h / 2;
  double sx = 4.0, sy = h / 4.0;
  int rmax = int(std::ceil(3 * std::max(sx, sy)));
  size_t words = size_t(2 * rmax + 1) + 15 + size_t(2 * h - 1) + 2 * size_t(8 * h);
  auto *scratch = static_cast<double *>(std::malloc(words * sizeof(double)));
  if (!scratch) return false;
  double *taps = scratch, *ax = taps + 2 * rmax + 1, *ay = ax + 15, *pattern = ay + 2 * h - 1;
  double *across = pattern + 8 * h;
  autocorrelation(sx, 7, taps, ax);
  autocorrelation(sy, h - 1, taps, ay);
  for (int ch = 0; ch < 256; ++ch) {
    quarters g = countquarters(font, ch);
    const unsigned char *glyph = font->data + size_t(ch) * size_t(h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) {
        int k = (y < upper ? 0 : 2) + (x < 4 ? 1 : 0);
        double mean = g.pixels[k] ? double(g.lit[k]) / g.pixels[k] : 0;
        pattern[y * 8 + x] = ((glyph[y] >> (7 - x)) & 1) - mean;
      }
    // Each row weighted across by the autocorrelation, then rows paired.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        for (int u = 0; u < 8; ++u) s += ax[x - u + 7] * pattern[y * 8 + u];
        across[y * 8 + x] = s;
      }
    double energy = 0;
    for (int y = 0; y < h; ++y)
      for (int v = 0; v < h; ++v) {
        double s = 0;
        for (int x = 0; x < 8; ++x) s += across[y * 8 + x] * pattern[v * 8 + x];
        energy += ay[v - y + h - 1] * s;
      }
    // Per quarter pixel (a quarter has 2h pixels on average), in squared steps.
    texture[ch] = 255.0 * 255.0 * std::max(energy, 0.0) / (2.0 * h);
  }
  std::free(scratch);
  return true;
}

void quartercoverage(const ty_font *font, int ch, double coverage[4]) {
  quarters g = countquarters(font, ch);
  for (int k = 0; k < 4; ++k) coverage[k] = g.pixels[k] ? double(g.lit[k]) / g.pixels[k] : 0;
}

int greycodes(const ty_font *font, int supported, double lambda, greycode *out) {
  double texture[256];
  if (!greytexture(font, texture)) return -1;
  quarters glyphs[256];
  for (int ch = 0; ch < 256; ++ch) glyphs[ch] = countquarters(font, ch);
  int n = 0;
  for (int pair = 0; pair < 16; ++pair) {
    int f = pair / 4, b = pair % 4;
    double contrast = greylinear[f] - greylinear[b];
    for (int ch = 0; ch < 256; ++ch) {
      if (!usablechar(ch, supported)) continue;
      greycode &g = out[n++];
      g.code = TY_GREY(f, b) * 256 + ch;
      for (int k = 0; k < 4; ++k)
        g.q[k] = int(std::lround(kGreyUnit * quartervalue(glyphs[ch], k, f, b)));
      // Costs stay below 2^28, so a distance fits in 31 bits.
      double cost = lambda * contrast * contrast * texture[ch] * kGreyUnit * kGreyUnit;
      g.cost = int(std::lround(std::clamp(cost, 0.0, double(1 << 28))));
    }
  }
  return n;
}

void greyrecords(const ty_font *font, ty_glyphparams *records) {
  for (int ch = 0; ch < 256; ++ch) {
    quarters g = countquarters(font, ch);
    for (int pair = 0; pair < 16; ++pair) {
      int f = pair / 4, b = pair % 4;
      double q[4], total = 0;
      for (int k = 0; k < 4; ++k) total += q[k] = quartervalue(g, k, f, b);
      ty_glyphparams &r = records[TY_GREY(f, b) * 256 + ch];
      r.upperright = int(std::lround(q[0]));
      r.upperleft = int(std::lround(q[1]));
      r.lowerright = int(std::lround(q[2]));
      r.lowerleft = int(std::lround(q[3]));
      r.total = int(std::lround(total));
    }
  }
}

}  // namespace ty::detail
