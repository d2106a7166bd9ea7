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

// The blur of the texture is half a cell: deviations of half the width across and
// a quarter of the height down (4 and 4 for an 8x16 cell), so that it has the same
// shape on the screen whatever the font. The pattern is the glyph less its quarter
// means, zero around the cell. Its blurred energy is summed over pixel pairs,
// weighted by the kernel's autocorrelation at their offset: the same as blurring and
// summing the squares, without the blurred picture.
struct texturekernel {
  int w, h;
  double *ax, *ay, *across;  // autocorrelations across and down, one weighted row
  double *block;
};

bool makekernel(int w, int h, texturekernel &k) {
  double sx = w / 2.0, sy = h / 4.0;
  int rmax = int(std::ceil(3 * std::max(sx, sy)));
  size_t words = size_t(2 * rmax + 1) + size_t(2 * w - 1) + size_t(2 * h - 1) +
                 size_t(w) * size_t(h);
  k.block = static_cast<double *>(std::malloc(words * sizeof(double)));
  if (!k.block) return false;
  double *taps = k.block;
  k.w = w;
  k.h = h;
  k.ax = taps + 2 * rmax + 1;
  k.ay = k.ax + 2 * w - 1;
  k.across = k.ay + 2 * h - 1;
  autocorrelation(sx, w - 1, taps, k.ax);
  autocorrelation(sy, h - 1, taps, k.ay);
  return true;
}

// The blurred energy of a w x h pattern (row after row).
double patternenergy(const texturekernel &k, const double *pattern) {
  int w = k.w, h = k.h;
  // Each row weighted across by the autocorrelation, then rows paired.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int u = 0; u < w; ++u) s += k.ax[x - u + w - 1] * pattern[y * w + u];
      k.across[y * w + x] = s;
    }
  double energy = 0;
  for (int y = 0; y < h; ++y)
    for (int v = 0; v < h; ++v) {
      double s = 0;
      for (int x = 0; x < w; ++x) s += k.across[y * w + x] * pattern[v * w + x];
      energy += k.ay[v - y + h - 1] * s;
    }
  return std::max(energy, 0.0);
}

}  // namespace

bool greytexture(const ty_font *font, double texture[256]) {
  int h = font->height, upper = h / 2;
  texturekernel k;
  if (!makekernel(8, h, k)) return false;
  auto *pattern = static_cast<double *>(std::malloc(size_t(8 * h) * sizeof(double)));
  if (!pattern) {
    std::free(k.block);
    return false;
  }
  for (int ch = 0; ch < 256; ++ch) {
    quarters g = countquarters(font, ch);
    const unsigned char *glyph = font->data + size_t(ch) * size_t(h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) {
        int q = (y < upper ? 0 : 2) + (x < 4 ? 1 : 0);
        double mean = g.pixels[q] ? double(g.lit[q]) / g.pixels[q] : 0;
        pattern[y * 8 + x] = ((glyph[y] >> (7 - x)) & 1) - mean;
      }
    // Per quarter pixel (a quarter has 2h pixels on average), in squared steps.
    texture[ch] = 255.0 * 255.0 * patternenergy(k, pattern) / (2.0 * h);
  }
  std::free(pattern);
  std::free(k.block);
  return true;
}

void quartercoverage(const ty_font *font, int ch, double coverage[4]) {
  quarters g = countquarters(font, ch);
  for (int k = 0; k < 4; ++k) coverage[k] = g.pixels[k] ? double(g.lit[k]) / g.pixels[k] : 0;
}

lookindex::lookindex(const ty_glyphmodel *model) {
  // Displays draw the space blank whatever the face, so a model always has it.
  blank = ty_glyphlook{};
  blank.code = 32;
  for (int pair = 0; pair < 16; ++pair)
    for (double &v : blank.pairs[pair]) v = greylinear[pair % 4];
  for (const ty_glyphlook *&l : of) l = nullptr;
  if (!model) return;
  for (int i = 0; model->looks && i < model->count; ++i) {
    const ty_glyphlook &l = model->looks[i];
    if (l.code >= 1 && l.code <= 255 && !of[l.code]) of[l.code] = &l;
  }
  if (!of[32]) of[32] = &blank;
}

// A value of a look limited to [0, 1] (not a number: 0).
static double unitvalue(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

void lookcoverage(const ty_glyphlook &look, double coverage[4]) {
  for (int k = 0; k < 4; ++k) coverage[k] = unitvalue(look.coverage[k]);
}

static double texturevalue(double t) { return t > 0 && t < 1e6 ? t : 0; }

double looktexture(const ty_glyphlook &look) { return texturevalue(look.texture); }

double looktexture(const ty_glyphlook &look, int pair) {
  return texturevalue(look.pairtextures[pair]);
}

namespace {

// Mean of a quarter of coverage c in foreground f and background b, times 255.
double lookvalue(const double coverage[4], int k, int f, int b) {
  return 255 * (greylinear[b] + (greylinear[f] - greylinear[b]) * coverage[k]);
}

// The quarters of a look in pair (f, b), times 255: as the model says the display
// shows them, or from the coverage.
void lookquarters(const ty_glyphmodel &m, const ty_glyphlook &look, int f, int b, double q[4]) {
  double coverage[4];
  lookcoverage(look, coverage);
  for (int k = 0; k < 4; ++k) {
    double v = look.pairs[4 * f + b][k];
    q[k] = m.pairs ? 255 * (v > 0 ? (v < 1 ? v : 1) : 0) : lookvalue(coverage, k, f, b);
  }
}

}  // namespace

int greycodes(const ty_font *font, const ty_glyphmodel *model, int supported, double lambda,
              greycode *out) {
  double texture[256];
  if (!greytexture(font, texture)) return -1;
  quarters glyphs[256];
  for (int ch = 0; ch < 256; ++ch) glyphs[ch] = countquarters(font, ch);
  // A model's looks replace the font's, and a character it lacks takes no part.
  lookindex looks(model);
  for (int ch = 0; ch < 256; ++ch)
    if (looks.of[ch]) texture[ch] = 255.0 * 255.0 * looktexture(*looks.of[ch]);
  int n = 0;
  for (int pair = 0; pair < 16; ++pair) {
    int f = pair / 4, b = pair % 4;
    double contrast = greylinear[f] - greylinear[b];
    for (int ch = 0; ch < 256; ++ch) {
      if (!usablechar(ch, supported) || (model && !looks.of[ch])) continue;
      // In a pair of one grey every glyph shows that grey: with a model the
      // space alone stands for them, so that no invisible glyph is sent.
      if (model && f == b && ch != ' ') continue;
      greycode &g = out[n++];
      g.code = TY_GREY(f, b) * 256 + ch;
      double q[4];
      if (model)
        lookquarters(*model, *looks.of[ch], f, b, q);
      else
        for (int k = 0; k < 4; ++k) q[k] = quartervalue(glyphs[ch], k, f, b);
      for (int k = 0; k < 4; ++k) g.q[k] = int(std::lround(kGreyUnit * q[k]));
      // Costs stay below 2^28, so a distance fits in 31 bits.
      double energy = contrast * contrast * texture[ch];
      if (model && model->pairs) energy = 255.0 * 255.0 * looktexture(*looks.of[ch], pair);
      double cost = lambda * energy * kGreyUnit * kGreyUnit;
      g.cost = int(std::lround(std::clamp(cost, 0.0, double(1 << 28))));
    }
  }
  return n;
}

void greyrecords(const ty_font *font, const ty_glyphmodel *model, ty_glyphparams *records) {
  lookindex looks(model);
  for (int ch = 0; ch < 256; ++ch) {
    quarters g = countquarters(font, ch);
    for (int pair = 0; pair < 16; ++pair) {
      int f = pair / 4, b = pair % 4;
      double q[4], total = 0;
      if (looks.of[ch])
        lookquarters(*model, *looks.of[ch], f, b, q);
      else
        for (int k = 0; k < 4; ++k) q[k] = quartervalue(g, k, f, b);
      for (int k = 0; k < 4; ++k) total += q[k];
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

int ty_measureglyphs(const double *pixels, int count, int width, int height,
                     ty_glyphlook *looks) {
  using namespace ty::detail;
  if (count < 0 || width < 2 || height < 2 || width > 4096 || height > 4096) return 0;
  size_t n = size_t(width) * size_t(height);
  texturekernel k;
  if (!makekernel(width, height, k)) return 0;
  auto *pattern = static_cast<double *>(std::malloc(n * sizeof(double)));
  if (!pattern) {
    std::free(k.block);
    return 0;
  }
  int upper = height / 2, left = width / 2;
  auto quarterof = [&](int x, int y) { return (y < upper ? 0 : 2) + (x < left ? 1 : 0); };
  for (int g = 0; g < count; ++g) {
    const double *glyph = pixels + size_t(g) * n;
    ty_glyphlook *look = looks + g;
    double sum[4] = {0, 0, 0, 0};
    int pixelsof[4] = {0, 0, 0, 0};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        double v = glyph[size_t(y) * size_t(width) + size_t(x)];
        v = v > 0 ? (v < 1 ? v : 1) : 0;
        pattern[size_t(y) * size_t(width) + size_t(x)] = v;
        sum[quarterof(x, y)] += v;
        ++pixelsof[quarterof(x, y)];
      }
    for (int q = 0; q < 4; ++q) look->coverage[q] = sum[q] / pixelsof[q];
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pattern[size_t(y) * size_t(width) + size_t(x)] -= look->coverage[quarterof(x, y)];
    // Per quarter pixel: a quarter has width * height / 4 pixels on average.
    look->texture = patternenergy(k, pattern) / (width * height / 4.0);
  }
  std::free(pattern);
  std::free(k.block);
  return 1;
}
