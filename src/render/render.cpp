// The dithering renderer: palette and levels, noise, error carrying, table look-up.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "render/internal.h"
#include "tylib.h"

namespace ty::detail {
int32_t noisestate = 0;
}  // namespace ty::detail

namespace {

using ty::detail::tableindex;

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// True when every value lies within 12 of avg (a nearly flat cell).
inline bool flat(int ul, int ur, int ll, int lr, int avg) {
  return unsigned(ul - avg + 12) <= 24 && unsigned(ur - avg + 12) <= 24 &&
         unsigned(ll - avg + 12) <= 24 && unsigned(lr - avg + 12) <= 24;
}

// Everything one call needs besides the rectangle.
struct job {
  const int *level;
  const unsigned char *image;
  int imgwidth;
  unsigned char *text;
  unsigned char *attr;
  int width;
  const unsigned short *table;
  const unsigned short *filltable;
  const int *shown;  // per code: its total scaled to the fill table's brightest code
  int randomval, half;
  int *below, *above;  // error rows of Floyd-Steinberg mode, indexes -3 and up
};

// One row of cells. Mode: 0 no dithering, 1 error distribution, 2 Floyd-Steinberg.
template <int Mode, bool Noise>
void renderrow(job &j, int y, int x1, int x2) {
  const unsigned char *up = j.image + size_t(2 * y) * size_t(j.imgwidth);
  const unsigned char *lo = up + j.imgwidth;
  unsigned char *text = j.text + size_t(y) * size_t(j.width);
  unsigned char *attr = j.attr + size_t(y) * size_t(j.width);
  const int *level = j.level;
  int *below = j.below, *above = j.above;
  int e = 0;
  for (int x = x1; x < x2; ++x) {
    int ul = level[up[2 * x]], ur = level[up[2 * x + 1]];
    int ll = level[lo[2 * x]], lr = level[lo[2 * x + 1]];
    if constexpr (Noise) {
      int32_t r = int32_t(uint32_t(ty::detail::noisestate) * 1103515245u + 12345u);
      ty::detail::noisestate = r;
      ul = clamp255(ul + r % j.randomval - j.half);
      ur = clamp255(ur + (r >> 8) % j.randomval - j.half);
      ll = clamp255(ll + (r >> 16) % j.randomval - j.half);
      lr = clamp255(lr + (r >> 24) % j.randomval - j.half);
    }
    if constexpr (Mode == 1) {
      int f = (e + 2) >> 2;
      ul += f;
      ur += f;
      ll += f;
      lr += f;
    }
    if constexpr (Mode == 2) {
      if (ul | ur | ll | lr) {
        below[x - 2] += e >> 4;
        below[x - 1] += (5 * e) >> 4;
        below[x] = (3 * e) >> 4;
        int f = ((7 * e) >> 4) + above[x];
        ul += (f + 1) >> 2;
        ur += f >> 2;
        ll += (f + 3) >> 2;
        lr += (f + 2) >> 2;
      }
    }
    int sum = ul + ur + ll + lr;
    int avg = sum >> 2;
    unsigned code;
    if (flat(ul, ur, ll, lr, avg)) {
      if constexpr (Mode != 0) {
        if (sum > 1023) {
          sum = 1023;
          avg = 255;
        }
        if (avg < 0) avg = 0;
      }
      code = j.filltable[avg];
    } else {
      if constexpr (Mode != 0) {
        ul = clamp255(ul);
        ur = clamp255(ur);
        ll = clamp255(ll);
        lr = clamp255(lr);
        sum = ul + ur + ll + lr;
      }
      code = j.table[tableindex(ur, ul, lr, ll)];
    }
    if constexpr (Mode != 0) e = sum - j.shown[code];
    text[x] = static_cast<unsigned char>(code);
    attr[x] = static_cast<unsigned char>(code >> 8);
  }
  if constexpr (Mode == 2) {
    if (x1 < x2 - 1) below[x2 - 2] += e >> 4;
    if (x1 < x2) below[x2 - 1] += (5 * e) >> 4;
    j.below = above;
    j.above = below;
    j.below[x1] = 0;
  }
}

template <int Mode, bool Noise>
void renderrows(job &j, int x1, int y1, int x2, int y2) {
  for (int y = y1; y < y2; ++y) renderrow<Mode, Noise>(j, y, x1, x2);
}

template <int Mode>
void renderrows(job &j, int x1, int y1, int x2, int y2) {
  if (j.half)
    renderrows<Mode, true>(j, x1, y1, x2, y2);
  else
    renderrows<Mode, false>(j, x1, y1, x2, y2);
}

}  // namespace

void ty_renderpalette(ty_context *c, const int *palette, ty_renderparams *params, int x1,
                      int y1, int x2, int y2) {
  if (!ty::detail::cliprect(c, x1, y1, x2, y2)) return;
  if (!c->table && !ty_mktable(c)) return;

  // Error rows hold the columns -3 to x2 + 1, and at least up to x1, where the end
  // of a row clears an entry even when the rectangle has no column.
  int *rows = nullptr;
  int rowlen = (x2 + 1 > x1 ? x2 + 1 : x1) + 4;
  if (params->dither == 2) {
    rows = static_cast<int *>(std::calloc(2 * size_t(rowlen), sizeof(int)));
    if (!rows) params->dither = 1;
  }
  int mode = params->dither == 1 ? 1 : params->dither == 2 ? 2 : 0;

  int level[256];
  ty::detail::buildlevels(palette, *params, level);

  job j;
  j.level = level;
  j.image = c->imagebuffer;
  j.imgwidth = c->imgwidth;
  j.text = c->textbuffer;
  j.attr = c->attrbuffer;
  j.width = c->params.width;
  j.table = c->table;
  j.filltable = c->filltable;
  j.randomval = params->randomval;
  j.half = params->randomval / 2;
  j.below = rows ? rows + 3 : nullptr;
  j.above = rows ? rows + rowlen + 3 : nullptr;

  // The error is the cell's brightness less its code's total scaled to the fill
  // table's brightest code. Without that scale (its total is 0) no error is carried,
  // which renders exactly as without dithering.
  int shown[1280];
  if (mode) {
    unsigned white = unsigned(c->glyphparams[c->filltable[255]].total);
    if (!white) mode = 0;
    for (int i = 0; mode && i < 1280; ++i)
      shown[i] = int((unsigned(c->glyphparams[i].total) * 1020u) / white);
  }
  j.shown = shown;

  switch (mode) {
    case 1:
      renderrows<1>(j, x1, y1, x2, y2);
      break;
    case 2:
      renderrows<2>(j, x1, y1, x2, y2);
      break;
    default:
      renderrows<0>(j, x1, y1, x2, y2);
      break;
  }
  std::free(rows);
}

void ty_render(ty_context *c, ty_renderparams *params, int x1, int y1, int x2, int y2) {
  static constexpr std::array<int, 256> identity = [] {
    std::array<int, 256> p{};
    for (int i = 0; i < 256; ++i) p[i] = i;
    return p;
  }();
  ty_renderpalette(c, identity.data(), params, x1, y1, x2, y2);
}
