// The colour renderer: per cell the glyph and levels of the least reference
// distance, found through a bound over all glyphs, then the palette and the
// dithering of what it cannot show.
#include "render/colourrender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/renderseam.h"
#include "render/colourtone.h"
#include "render/internal.h"

namespace ty::detail {

namespace {

inline double sum4(const double x[4]) { return (x[0] + x[1]) + (x[2] + x[3]); }

// What the bound's float arithmetic may be off by, for deviations of squared
// length dd (a few units of 2^-24 of dd), and the reference's rounding (far
// below 2^-40 for quarter values within [-2, 3]), with room to spare.
inline double margin(double dd) { return dd * 0x1p-16 + 0x1p-40; }

// The share of what the palette could not show that the dithering carries on:
// carried whole, the noise of the palette's coarse steps costs more tone than
// the mean it puts right.
constexpr double kCarried = 0.5;

// True when glyph b has the reference distance of glyph a on every cell, bit for
// bit: it is the same, or its complement (the fit's arithmetic then swaps the
// levels exactly and sums the same terms).
bool samedistance(const glyphfit &a, const glyphfit &b) {
  bool same = a.lt == b.lt && a.den == b.den && a.rden == b.rden && a.rdenc == b.rdenc &&
              a.rdenw == b.rdenw && a.cmean == b.cmean;
  bool complement = a.lt == b.lt && a.den == b.den && a.rden == b.rden && a.rdenc == b.rdenw &&
                    a.rdenw == b.rdenc && b.cmean == 1 - a.cmean && 1 - b.cmean == a.cmean;
  for (int k = 0; k < 4; ++k) {
    same = same && a.c[k] == b.c[k] && a.w[k] == b.w[k] && a.h[k] == b.h[k] && a.g[k] == b.g[k];
    complement = complement && b.c[k] == a.w[k] && b.w[k] == a.c[k] && b.h[k] == -a.h[k] &&
                 b.g[k] == -a.g[k];
  }
  return same || complement;
}

// Luminance of linear red, green and blue.
inline double luminance(double r, double g, double b) {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// A level plus noise from the random value r, limited to 0-255, as the grey
// renderers add it.
inline int noisy(int v, int32_t r, int64_t randomval, int64_t half) {
  int64_t n = int64_t(v) + int64_t(r) % randomval - half;
  return n < 0 ? 0 : n > 255 ? 255 : int(n);
}

struct job {
  const glyphset *set;
  const colourops *ops;
  const unsigned char *rgb;   // the colour picture, or null: the grey one
  const unsigned char *grey;
  int imgwidth;
  const int *level;
  bool identity;              // level[v] == v for every v
  int64_t randomval, half;    // noise where half is not 0
  unsigned char *text, *attr, *colours;
  int width;
  int channels;               // 3 with the colour picture, else 1
  bool palette;
  int mode;                   // error carrying: 0 none, 1 to the right, 2 Floyd-Steinberg
  double *cur, *next;         // Floyd-Steinberg rows of this row and the next, per channel
  size_t rowlen;              // entries per channel: columns x1 - 1 to x2
  int x1;
};

// One cell's quarters in linear light after levels and noise, in the coverage's
// order (upper right, upper left, lower right, lower left), channel ch in lane
// `Lane + ch`; true when all of its bytes are 0.
template <int Channels, bool Levels>
bool cellquarters(const job &j, int x, int y, double q[4][4]) {
  constexpr int kLane = Channels == 3 ? 1 : 0;
  size_t up = size_t(2 * y) * size_t(j.imgwidth) + size_t(2 * x), lo = up + size_t(j.imgwidth);
  // Pixels upper left, upper right, lower left, lower right.
  const unsigned char *src = Channels == 3 ? j.rgb : j.grey;
  const size_t at[4] = {Channels * up, Channels * (up + 1), Channels * lo, Channels * (lo + 1)};
  int v[Channels][4];
  for (int ch = 0; ch < Channels; ++ch)
    for (int p = 0; p < 4; ++p) {
      int byte = src[at[p] + size_t(ch)];
      v[ch][p] = Levels ? j.level[byte] : byte;
    }
  if (j.half) {
    int32_t s = int32_t(uint32_t(noisestate) * 1103515245u + 12345u);
    noisestate = s;
    int32_t r[4] = {s, s >> 8, s >> 16, s >> 24};
    for (int ch = 0; ch < Channels; ++ch)
      for (int p = 0; p < 4; ++p) v[ch][p] = noisy(v[ch][p], r[p], j.randomval, j.half);
  }
  static constexpr int kPixel[4] = {1, 0, 3, 2};
  for (int ch = 0; ch < Channels; ++ch)
    for (int k = 0; k < 4; ++k) q[k][kLane + ch] = srgblinear[v[ch][kPixel[k]]];
  if (j.mode != 2) return false;
  int any = 0;
  for (int ch = 0; ch < Channels; ++ch)
    for (int p = 0; p < 4; ++p) any |= v[ch][p];
  return !any;
}

template <int Channels, bool Levels>
void rendercell(job &j, int x, int y, double e[3]) {
  constexpr int kLane = Channels == 3 ? 1 : 0;
  double q[4][4];
  bool black = cellquarters<Channels, Levels>(j, x, y, q);
  // What earlier cells could not show comes in (none to and from a black cell with
  // Floyd-Steinberg, as in the grey renderers).
  size_t at = size_t(x - j.x1) + 1;
  if (j.mode == 1 || (j.mode == 2 && !black)) {
    for (int ch = 0; ch < Channels; ++ch) {
      double in = j.mode == 1 ? e[ch] : e[ch] * (7.0 / 16) + j.cur[size_t(ch) * j.rowlen + at];
      for (int k = 0; k < 4; ++k) q[k][kLane + ch] += in;
    }
  }
  if (Channels == 3)
    for (int k = 0; k < 4; ++k) q[k][0] = luminance(q[k][1], q[k][2], q[k][3]);
  ty::detail::choice c = choose(*j.set, *j.ops, q, Channels == 3 ? 4 : 1);
  double f[3], b[3];
  for (int ch = 0; ch < 3; ++ch) {
    const fitresult &r = c.fit[Channels == 3 ? 1 + ch : 0];
    f[ch] = r.f;
    b[ch] = r.b;
  }

  size_t cell = size_t(y) * size_t(j.width) + size_t(x);
  int code = j.set->code[c.glyph];
  j.text[cell] = static_cast<unsigned char>(code & 255);
  j.attr[cell] = static_cast<unsigned char>(code >> 8);
  unsigned char *out = j.colours + 6 * cell;
  if (!j.palette) {
    for (int ch = 0; ch < 3; ++ch) {
      out[ch] = static_cast<unsigned char>(srgbbyte(f[ch]));
      out[3 + ch] = static_cast<unsigned char>(srgbbyte(b[ch]));
    }
    return;
  }
  int fi = Channels == 3 ? nearestcolour(f) : nearestgrey(f[0]);
  int bi = Channels == 3 ? nearestcolour(b) : nearestgrey(b[0]);
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = palettechannel(fi, ch);
    out[3 + ch] = palettechannel(bi, ch);
  }
  if (!j.mode) return;
  // The cell's mean wanted less the mean shown, per channel, in linear light.
  double cmean = j.set->fit[c.glyph].cmean;
  for (int ch = 0; ch < Channels; ++ch) {
    double r = 0;
    if (j.mode == 1 || !black) {
      double fl = palettelinear(fi, ch), bl = palettelinear(bi, ch);
      double wanted[4] = {q[0][kLane + ch], q[1][kLane + ch], q[2][kLane + ch], q[3][kLane + ch]};
      r = (sum4(wanted) * 0.25 - (bl + (fl - bl) * cmean)) * kCarried;
    }
    e[ch] = r;
    if (j.mode == 2) {
      double *next = j.next + size_t(ch) * j.rowlen;
      next[at - 1] += r * (1.0 / 16);
      next[at] += r * (5.0 / 16);
      next[at + 1] += r * (3.0 / 16);
    }
  }
}

}  // namespace

void buildset(const glyphmodel *glyphs, int n, glyphset &set) {
  std::memset(&set, 0, sizeof set);
  // A glyph that always ties with one of a lower code never wins.
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    glyphfit fit = prepare(glyphs[i]);
    bool same = false;
    for (int k = 0; k < kept && !same; ++k) same = samedistance(set.fit[k], fit);
    if (same) continue;
    set.code[kept] = glyphs[i].code;
    const glyphfit &g = set.fit[kept] = fit;
    if (g.den > 0) {
      double h[3], root = std::sqrt(g.den);
      h[0] = ((g.g[0] + g.g[1]) - (g.g[2] + g.g[3])) * 0.5;
      h[1] = ((g.g[0] + g.g[2]) - (g.g[1] + g.g[3])) * 0.5;
      h[2] = ((g.g[0] + g.g[3]) - (g.g[1] + g.g[2])) * 0.5;
      for (int d = 0; d < 3; ++d) set.rows.u[d][kept] = float(h[d] / root);
      set.fcost[kept] = 1 / (0.25 + (1 - g.cmean) * (1 - g.cmean) * g.rden);
      set.bcost[kept] = 1 / (0.25 + g.cmean * g.cmean * g.rden);
    }
    ++kept;
  }
  set.n = kept;
  set.columns = (kept + 7) & ~7;
}

bool buildglyphset(const ty_font *font, const ty_glyphmodel *model, int supported,
                   glyphset &set) {
  glyphmodel glyphs[kMaxColourGlyphs];
  int n = colourglyphs(font, model, supported, glyphs);
  if (n < 0) return false;
  buildset(glyphs, n, set);
  return true;
}

const glyphset *glyphsetfor(ty_context *c) {
  if (void *kept = colourcache(c)) return static_cast<const glyphset *>(kept);
  auto *set = static_cast<glyphset *>(std::malloc(sizeof(glyphset)));
  if (!set) return nullptr;
  // The sets that come with the library are those of the built-in fonts' own
  // looks; a glyph model brings looks of its own.
  const ty_glyphmodel *model = ty_getglyphmodel(c);
  const readyset *ready = nullptr;
  for (int i = 0; i < kReadySetCount && !ready && !model; ++i)
    if (kReadySets[i].bits == (c->params.supported & kSetBits) &&
        samefont(kReadySets[i].font, c->params.font))
      ready = &kReadySets[i];
  if (ready) {
    std::memcpy(set, ready->words, sizeof(glyphset));
  } else if (!buildglyphset(c->params.font, model, c->params.supported, *set)) {
    std::free(set);
    return nullptr;
  }
  setcolourcache(c, set);
  return set;
}

choice choose(const glyphset &set, const colourops &ops, const double x[4][4], int lanes) {
  double lane0[4] = {x[0][0], x[1][0], x[2][0], x[3][0]};
  choice best;
  auto fitall = [&](int glyph) {
    best.glyph = glyph;
    if (lanes == 4)
      ops.fit4(set.fit[glyph], x, best.fit);
    else
      best.fit[0] = fitglyph(set.fit[glyph], lane0);
  };
  // A flat cell: every glyph shows it alike (f = b = the mean, limited), so the
  // lowest code has it.
  double mean = sum4(lane0) * 0.25;
  if (lane0[0] == mean && lane0[1] == mean && lane0[2] == mean && lane0[3] == mean) {
    fitall(0);
    return best;
  }
  float h[3];
  directions(lane0, h);
  float dd = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
  projection p = ops.project(set.rows, set.columns, h);
  fitall(p.best);
  // Only a glyph whose bound dd - p2 comes within the margin of the best distance
  // found can match or beat it; the reference decides among those.
  auto limit = [&](double d) { return float(double(dd) - d - margin(dd)); };
  if (p.second < limit(best.fit[0].d)) return best;
  float p2[kBoundColumns];
  uint32_t bits[(kBoundColumns + 31) / 32];
  ops.candidates(set.rows, set.columns, h, limit(best.fit[0].d), p2, bits);
  int glyph = p.best;
  fitresult fit = best.fit[0];
  double dev[4] = {lane0[0] - mean, lane0[1] - mean, lane0[2] - mean, lane0[3] - mean};
  double devsq = sum4(dev[0] * dev[0], dev[1] * dev[1], dev[2] * dev[2], dev[3] * dev[3]);
  for (int w = 0; w * 32 < set.n; ++w)
    for (uint32_t b = bits[w]; b; b &= b - 1) {
      int j = 32 * w + __builtin_ctz(b);
      if (j >= set.n) break;
      if (j == glyph || p2[j] < limit(fit.d)) continue;
      // In the shown mean m and contrast d the distance is the unconstrained least
      // plus 4 (m - mean)^2 + den (d - d*)^2; each limit that the unconstrained f or
      // b breaks is a half-plane at least this far.
      const glyphfit &g = set.fit[j];
      if (g.den != 0) {
        double num = sum4(g.g[0] * dev[0], g.g[1] * dev[1], g.g[2] * dev[2], g.g[3] * dev[3]);
        double dstar = num * g.rden, f = mean + dstar * (1 - g.cmean), b = mean - dstar * g.cmean;
        double vf = f > 1 ? f - 1 : f < 0 ? -f : 0, vb = b > 1 ? b - 1 : b < 0 ? -b : 0;
        double limits = std::max(vf * vf * set.fcost[j], vb * vb * set.bcost[j]);
        double least = devsq - num * dstar + limits;
        if (least > fit.d + margin(dd) + margin(fit.d)) continue;
      }
      fitresult r = fitglyph(set.fit[j], lane0);
      if (r.d < fit.d || (r.d == fit.d && j < glyph)) {
        glyph = j;
        fit = r;
      }
    }
  if (glyph != p.best) fitall(glyph);
  return best;
}

void colourrender(ty_context *c, const int *palette, ty_renderparams *params, int x1, int y1,
                  int x2, int y2, bool wide) {
  const glyphset *cache = glyphsetfor(c);
  unsigned char *colours = ty_cellcolours(c);
  if (!cache || !colours || x1 >= x2) return;
  job j;
  j.set = cache;
  j.ops = &colouropsfor(wide);
  j.rgb = ty_colourimage(c, 0);
  j.grey = c->imagebuffer;
  j.imgwidth = c->imgwidth;
  int level[256];
  buildlevels(palette, *params, level);
  j.level = level;
  int differ = 0;
  for (int v = 0; v < 256; ++v) differ += level[v] != v;
  j.identity = !differ;
  j.randomval = params->randomval;
  j.half = params->randomval / 2;
  j.text = c->textbuffer;
  j.attr = c->attrbuffer;
  j.colours = colours;
  j.width = c->params.width;
  j.channels = j.rgb ? 3 : 1;
  j.palette = c->params.supported & TY_PALETTE256;
  // At 24 bits every cell shows its own best; only the palette leaves something to carry.
  j.mode = !j.palette ? 0 : params->dither == 1 ? 1 : params->dither == 2 ? 2 : 0;
  j.rowlen = size_t(x2 - x1) + 2;
  double *rows = nullptr;
  if (j.mode == 2) {
    rows = static_cast<double *>(std::calloc(2 * j.rowlen * size_t(j.channels), sizeof(double)));
    if (!rows) params->dither = j.mode = 1;
  }
  j.x1 = x1;
  j.cur = rows;
  j.next = rows ? rows + j.rowlen * size_t(j.channels) : nullptr;
  for (int y = y1; y < y2; ++y) {
    double e[3] = {0, 0, 0};
    // Without settings the levels are the bytes themselves.
    for (int x = x1; x < x2; ++x) {
      if (j.channels == 3 && j.identity)
        rendercell<3, false>(j, x, y, e);
      else if (j.channels == 3)
        rendercell<3, true>(j, x, y, e);
      else if (j.identity)
        rendercell<1, false>(j, x, y, e);
      else
        rendercell<1, true>(j, x, y, e);
    }
    if (j.mode == 2) {
      double *t = j.cur;
      j.cur = j.next;
      j.next = t;
      for (int ch = 0; ch < j.channels; ++ch)
        std::memset(j.next + size_t(ch) * j.rowlen, 0, j.rowlen * sizeof(double));
    }
  }
  std::free(rows);
}

}  // namespace ty::detail
