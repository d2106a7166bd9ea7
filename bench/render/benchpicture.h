// Shared set-up of the rendering benchmarks: a context on a display that allows
// every attribute, filled with a photo-like picture.
#pragma once
#include <cmath>

#include "tylib.h"

namespace benchpicture {

inline int allinit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = {};
  reported->supported = 0x1F | TY_EXTENDED | TY_EIGHT | TY_GREYS | TY_COLOURS | TY_QUADRANTS;
  return 1;
}
inline void nothing(ty_context *) {}
inline void keepsize(ty_context *, int *, int *) {}
inline void nogotoxy(ty_context *, int, int) {}
inline const ty_driver display = {"all",   "every attribute", allinit,  nothing, keepsize,
                                  nullptr, nullptr,           nogotoxy, nothing, nullptr};

// Gradients, soft waves, sharp-edged blocks and grain, the same for every run.
inline void photo(unsigned char *img, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned g = unsigned(x * 7919 + y * 104729) * 2654435761u;
      double wave = 45 * std::sin(x * 80.0 / w) * std::cos(y * 40.0 / h);
      int v = (x * 160) / w + (y * 60) / h + int(wave) + 40 + int((g >> 26) & 31) - 16 +
              (((x * 64 / w) + (y * 32 / h)) % 4 == 0 ? 70 : 0);
      img[y * w + x] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// A colour version: each channel the grey picture shifted and warped its own way,
// as red, green, blue bytes.
inline void colourphoto(unsigned char *rgb, int w, int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned g = unsigned(x * 7919 + y * 104729) * 2654435761u;
      for (int ch = 0; ch < 3; ++ch) {
        double wave = 45 * std::sin(x * (80.0 + 20 * ch) / w + ch) * std::cos(y * 40.0 / h - ch);
        int v = (x * (160 - 60 * ch)) / w + (y * (60 + 50 * ch)) / h + int(wave) + 30 +
                int((g >> (26 - 3 * ch)) & 31) - 16 +
                (((x * 64 / w) + (y * 32 / h) + ch) % 4 == 0 ? 70 : 0);
        rgb[3 * (y * w + x) + ch] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
}

// A context of w x h cells with the VGA 8x16 font, a picture and a built table.
inline ty_context *open(int w, int h, int mask = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK) {
  ty_displayparams p = {};
  p.font = &ty_font16;
  p.supported = mask;
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&display, &p, nullptr);
  if (!c) return nullptr;
  photo(c->imagebuffer, c->imgwidth, c->imgheight);
  ty_mktable(c);
  return c;
}

}  // namespace benchpicture
