// A plain, step-by-step model of the dithering renderer, the oracle that the
// library's optimised loops are compared with.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "tylib.h"

namespace reference {

inline int limit(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Applies brightness, contrast, gamma and inversion in that order to each palette entry.
inline void levels(const int *palette, const ty_renderparams &p, int level[256]) {
  for (int b = 0; b < 256; ++b) {
    int v = limit(palette[b] + p.bright);
    if (p.contrast) {
      int c = p.contrast;
      if (v < c)
        v = 0;
      else if (v > 256 - c)
        v = 255;
      else
        v = (v - c) * 255 / (255 - 2 * c);
    }
    if (p.gamma != 1.0f) v = int(std::pow(v * (1.0 / 255), double(p.gamma)) * 255 + 0.5);
    if (p.inverse) v = 255 - v;
    // Contrast can overshoot: with contrast 50, v = 206 gives 156 * 255 / 155 = 256, which is cut
    // to 255 here.
    level[b] = limit(v);
  }
}

// Renders into the given buffers (width * height each) from a built context.
// `state` is the random state, advanced as the library advances its own.
inline void render(const ty_context *c, const int *palette, const ty_renderparams &p, int x1,
                   int y1, int x2, int y2, unsigned char *text, unsigned char *attr,
                   int32_t &state) {
  int w = c->params.width, h = c->params.height;
  if (x2 < 0 || y2 < 0 || x1 > w || y1 > h) return;
  if (x2 > w) x2 = w;
  if (y2 > h) y2 = h;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  int level[256];
  levels(palette, p, level);
  int half = p.randomval / 2;
  int white = c->glyphparams[c->filltable[255]].total;
  // The rows are used from x1 - 2 up to x2 - 1, and at x1 even when the range is empty; the offset
  // of 3 keeps index -2 inside the vector.
  int size = (x2 + 1 > x1 ? x2 + 1 : x1) + 4;
  std::vector<int> rowa(size), rowb(size);
  int *below = rowa.data() + 3, *above = rowb.data() + 3;
  auto in = [&](int x, int y) { return level[c->imagebuffer[y * c->imgwidth + x]]; };
  for (int y = y1; y < y2; ++y) {
    int e = 0;
    for (int x = x1; x < x2; ++x) {
      int v[4] = {in(2 * x, 2 * y), in(2 * x + 1, 2 * y), in(2 * x, 2 * y + 1),
                  in(2 * x + 1, 2 * y + 1)};  // UL, UR, LL, LR
      // A randomval of 0 or 1 adds no noise and leaves the state alone. Otherwise the state
      // advances once per cell and its shifted values serve all four pixels.
      if (half) {
        state = int32_t(uint32_t(state) * 1103515245u + 12345u);
        int r = state;
        v[0] += r % p.randomval - half;
        v[1] += (r >> 8) % p.randomval - half;
        v[2] += (r >> 16) % p.randomval - half;
        v[3] += (r >> 24) % p.randomval - half;
        bool out = false;
        for (int k = 0; k < 4; ++k) out = out || v[k] < 0 || v[k] > 255;
        if (out)
          for (int &k : v) k = limit(k);
      }
      if (p.dither == 1) {
        int f = (e + 2) >> 2;
        for (int &k : v) k += f;
      } else if (p.dither == 2 && (v[0] || v[1] || v[2] || v[3])) {
        // Here e is still the error of the cell to the left. The slot at x is assigned, not added
        // to, which discards what an earlier row left there.
        below[x - 2] += e >> 4;
        below[x - 1] += (5 * e) >> 4;
        below[x] = (3 * e) >> 4;
        int f = ((7 * e) >> 4) + above[x];
        // The four roundings together add exactly f: for f = 6 they are 1, 1, 2 and 2.
        v[0] += (f + 1) >> 2;
        v[1] += f >> 2;
        v[2] += (f + 3) >> 2;
        v[3] += (f + 2) >> 2;
      }
      int sum = v[0] + v[1] + v[2] + v[3];
      int avg = sum >> 2;
      bool flat = true;
      for (int k : v) flat = flat && k - avg <= 12 && avg - k <= 12;
      int code;
      bool dither = p.dither == 1 || p.dither == 2;
      if (flat) {
        if (dither) {
          if (sum > 1023) {
            sum = 1023;
            avg = 255;
          }
          if (avg < 0) avg = 0;
        }
        code = c->filltable[avg];
      } else {
        if (dither) {
          for (int &k : v) k = limit(k);
          sum = v[0] + v[1] + v[2] + v[3];
        }
        // Four bits per quarter, upper right highest: UL 32, UR 16, LL 48, LR 64 give 4096 + 512 +
        // 64 + 3 = 4675.
        code = c->table[(v[1] >> 4) * 4096 + (v[0] >> 4) * 256 + (v[3] >> 4) * 16 + (v[2] >> 4)];
      }
      if (dither && white)
        e = int(unsigned(sum) - unsigned(c->glyphparams[code].total * 1020) / unsigned(white));
      text[y * w + x] = (unsigned char)(code & 255);
      attr[y * w + x] = (unsigned char)(code >> 8);
    }
    if (p.dither == 2) {
      // The last cell has no successor to spread its error, so its shares for the next row are
      // added here, before the rows swap.
      if (x1 < x2 - 1) below[x2 - 2] += e >> 4;
      if (x1 < x2) below[x2 - 1] += (5 * e) >> 4;
      int *t = below;
      below = above;
      above = t;
      below[x1] = 0;
    }
  }
}

}  // namespace reference
