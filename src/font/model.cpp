// A face's glyph model from its raster: coverage in linear light per quarter,
// the texture (through the core's own measure), the grey pairs' quarters and
// textures as the terminal blends them, and a 1-bit font.
#include "font/model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/cp437points.h"

namespace ty::font {

namespace {

double srgbdecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The coverage of each alpha 0-255 (see linearcoverage).
struct coveragetable {
  double of[256];
  coveragetable() {
    const double greys[4] = {0, 85 / 255.0, 170 / 255.0, 1};
    for (int a = 0; a < 256; ++a) {
      double num = 0, den = 0;
      for (double sf : greys)
        for (double sb : greys) {
          if (sf == sb) continue;
          double f = srgbdecode(sf), b = srgbdecode(sb);
          double shown = srgbdecode(sb + (sf - sb) * a / 255.0);
          num += (f - b) * (shown - b);
          den += (f - b) * (f - b);
        }
      of[a] = num / den;
    }
  }
};

// What each grey pair shows of a pixel of each alpha, in linear light: the
// terminal mixes the pair's sRGB values by alpha.
struct pairtable {
  double of[16][256];
  pairtable() {
    for (int pair = 0; pair < 16; ++pair) {
      double sf = 85 * (pair / 4) / 255.0, sb = 85 * (pair % 4) / 255.0;
      for (int a = 0; a < 256; ++a) of[pair][a] = srgbdecode(sb + (sf - sb) * a / 255.0);
    }
  }
};

const pairtable &pairshown() {
  static const pairtable table;
  return table;
}

// A glyph's look from its alphas (w x h): coverage and texture of its linear
// coverage, and of what every grey pair shows of it (a pair of one grey shows
// that grey, flat). `cells` is scratch for 17 cells. False when memory ran out.
bool measure(const unsigned char *alpha, int w, int h, double *cells, ty_glyphlook &look) {
  const pairtable &t = pairshown();
  size_t n = size_t(w) * size_t(h);
  for (size_t i = 0; i < n; ++i) cells[i] = linearcoverage(alpha[i]);
  int mixed[12], count = 0;
  for (int pair = 0; pair < 16; ++pair) {
    if (pair / 4 == pair % 4) continue;
    mixed[count] = pair;
    double *cell = cells + (1 + size_t(count++)) * n;
    for (size_t i = 0; i < n; ++i) cell[i] = t.of[pair][alpha[i]];
  }
  ty_glyphlook measured[13];
  if (!ty_measureglyphs(cells, 1 + count, w, h, measured)) return false;
  for (int k = 0; k < 4; ++k) look.coverage[k] = measured[0].coverage[k];
  look.texture = measured[0].texture;
  for (int pair = 0; pair < 16; ++pair) {
    for (int k = 0; k < 4; ++k) look.pairs[pair][k] = t.of[pair][0];
    look.pairtextures[pair] = 0;
  }
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 4; ++k) look.pairs[mixed[i]][k] = measured[1 + i].coverage[k];
    look.pairtextures[mixed[i]] = measured[1 + i].texture;
  }
  return true;
}

// A glyph drawn as rectangles: the quarters of `mask` (1 upper left, 2 upper
// right, 4 lower left, 8 lower right) covered, or a flat share `shade` of the
// cell in sRGB values (when mask is 0).
struct drawn {
  int mask;
  int shade;  // alpha 0-255 of a shade
};

drawn terminaldrawn(int code) {
  switch (code) {
    case 0xB0: return {0, 64};   // ░ a quarter
    case 0xB1: return {0, 128};  // ▒ a half
    case 0xB2: return {0, 191};  // ▓ three quarters
    case 0xDB: return {15, 0};   // █
    case 0xDC: return {12, 0};   // ▄
    case 0xDD: return {5, 0};    // ▌
    case 0xDE: return {10, 0};   // ▐
    case 0xDF: return {3, 0};    // ▀
    default: return {-1, 0};
  }
}

// The 1-bit rows of a terminal-drawn block: its quarters lit, or a shade as a
// regular pattern of about its share.
void drawnbits(const drawn &d, int h, unsigned char *rows) {
  for (int y = 0; y < h; ++y) {
    unsigned char bits = 0;
    for (int x = 0; x < 8; ++x) {
      bool on;
      if (d.mask > 0) {
        int quarter = (y < h / 2 ? 0 : 2) + (x < 4 ? 0 : 1);  // 0 upper left ... 3 lower right
        on = d.mask & (1 << quarter);
      } else {
        bool even = (x % 2 == 0) && (y % 2 == 0), odd = (x % 2 == 1) && (y % 2 == 1);
        on = d.shade < 96 ? even : d.shade < 160 ? (x + y) % 2 == 0 : !odd;
      }
      if (on) bits |= static_cast<unsigned char>(0x80 >> x);
    }
    rows[y] = bits;
  }
}

// The 1-bit rows of a glyph: its linear coverage averaged into 8 columns of
// the cell's width, lit from one half.
void thresholdbits(const double *cov, int w, int h, unsigned char *rows) {
  for (int y = 0; y < h; ++y) {
    unsigned char bits = 0;
    for (int x = 0; x < 8; ++x) {
      // Column x covers [x w / 8, (x + 1) w / 8) of the cell's pixels.
      double from = x * w / 8.0, to = (x + 1) * w / 8.0, sum = 0;
      for (int p = int(from); p < w && p < to; ++p) {
        double part = std::fmin(to, p + 1.0) - std::fmax(from, double(p));
        if (part > 0) sum += part * cov[y * w + p];
      }
      if (sum / (to - from) >= 0.5) bits |= static_cast<unsigned char>(0x80 >> x);
    }
    rows[y] = bits;
  }
}

}  // namespace

bool drawnbyterminal(int code) { return terminaldrawn(code).mask >= 0; }

uint32_t codepoint(int code) { return ty::detail::kCp437Codepoints[size_t(code & 255)]; }

// Terminals blend an antialiased glyph's foreground and background in their
// sRGB values by the pixel's alpha; in linear light that mix is no straight
// line between the two levels, so one coverage cannot be right for every pair.
// The coverage taken is the one that best predicts, in least squares, the
// linear light shown over the twelve pairs of distinct standard greys (0, 85,
// 170, 255): c(a) = sum (f - b) (L(sb + (sf - sb) a) - b) / sum (f - b)^2,
// with L the sRGB decoding and f = L(sf), b = L(sb). Over pairs in both orders
// the bends cancel nearly: c(a) stays within 0.003 of a itself, where the
// white-on-black reading L(a) would be off by up to 0.29 for the other pairs.
double linearcoverage(int alpha) {
  static const coveragetable table;
  return table.of[alpha < 0 ? 0 : alpha > 255 ? 255 : alpha];
}

bool buildmodel(const raster &r, modeldata &m) {
  int w = r.cellwidth, h = r.cellheight;
  if (w < 2 || h < 2 || w > kMaxCell || h > kMaxCell) return false;
  auto *cov = static_cast<double *>(std::malloc(13 * size_t(w) * size_t(h) * sizeof(double)));
  if (!cov) return false;
  m.pixelsize = r.pixelsize;
  m.cellwidth = w;
  m.cellheight = h;
  std::snprintf(m.family, sizeof m.family, "%s", r.family);
  std::memset(m.bitmap, 0, sizeof m.bitmap);
  int n = 0;
  bool ok = true;
  for (int code = 1; code < 256 && ok; ++code) {
    unsigned char *rows = m.bitmap + size_t(code) * size_t(h);
    ty_glyphlook &look = m.looks[n];
    look.code = code;
    drawn d = terminaldrawn(code);
    if (d.mask >= 0) {
      // Drawn by the terminal: exact quarters, or a flat share.
      static constexpr int kBit[4] = {2, 1, 8, 4};  // upper right, upper left, lower right, lower left
      for (int k = 0; k < 4; ++k) {
        bool on = d.mask > 0 && (d.mask & kBit[k]);
        look.coverage[k] = d.mask > 0 ? double(on) : linearcoverage(d.shade);
        for (int pair = 0; pair < 16; ++pair)
          look.pairs[pair][k] = pairshown().of[pair][d.mask > 0 ? (on ? 255 : 0) : d.shade];
      }
      look.texture = 0;
      for (double &t : look.pairtextures) t = 0;
      drawnbits(d, h, rows);
      ++n;
      continue;
    }
    if (!r.present[code - 1]) continue;  // the face lacks it: left out
    const unsigned char *alpha = r.alpha + size_t(code - 1) * size_t(w) * size_t(h);
    ok = measure(alpha, w, h, cov, look);
    thresholdbits(cov, w, h, rows);  // cov's first cell is the linear coverage
    ++n;
  }
  std::free(cov);
  m.model.count = n;
  return ok;
}

void linkmodel(modeldata &m) {
  std::snprintf(m.name, sizeof m.name, "%s %d px", m.family, m.pixelsize);
  m.font = ty_font{m.bitmap, m.cellheight, m.name, m.family};
  int count = m.model.count;
  m.model = ty_glyphmodel{};
  m.model.looks = m.looks;
  m.model.count = count;
  m.model.font = &m.font;
  m.model.family = m.family;
  m.model.pixelsize = m.pixelsize;
  m.model.cellwidth = m.cellwidth;
  m.model.cellheight = m.cellheight;
  m.model.pairs = 1;
  if (m.havetable) {
    m.model.tablemask = m.tablemask;
    m.model.table = m.table;
    m.model.filltable = m.filltable;
  }
}

}  // namespace ty::font
