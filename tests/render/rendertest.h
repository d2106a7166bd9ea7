// Test helpers of the rendering tests: a screen on a display that allows every
// attribute, with image and buffer access.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tylib.h"

namespace rendertest {

inline int allinit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = {};
  reported->supported = 0x1F | TY_EXTENDED | TY_EIGHT | TY_GREYS | TY_COLOURS | TY_QUADRANTS;
  return 1;
}
inline void nothing(ty_context *) {}
inline void keepsize(ty_context *, int *, int *) {}
inline void nogotoxy(ty_context *, int, int) {}

// Like the memory driver, but every attribute (and colour cells) is supported.
inline const ty_driver alldisplay = {"all",    "every attribute", allinit, nothing, keepsize,
                                     nullptr,  nullptr,           nogotoxy, nothing, nullptr};

// A context of w x h cells with the given font and mask.
struct Screen {
  ty_context *c = nullptr;
  Screen(const ty_font *font, int mask, int w, int h) {
    ty_displayparams p = {};
    p.font = font;
    p.supported = mask;
    p.width = w;
    p.height = h;
    c = ty_init(&alldisplay, &p, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(c->params.supported, mask);
  }
  ~Screen() { ty_close(c); }
  Screen(const Screen &) = delete;
  Screen &operator=(const Screen &) = delete;

  unsigned char &px(int x, int y) { return c->imagebuffer[y * c->imgwidth + x]; }
  // Sets the four pixels of cell (x, y): upper left, upper right, lower left, lower right.
  void cell(int x, int y, int ul, int ur, int ll, int lr) {
    px(2 * x, 2 * y) = (unsigned char)ul;
    px(2 * x + 1, 2 * y) = (unsigned char)ur;
    px(2 * x, 2 * y + 1) = (unsigned char)ll;
    px(2 * x + 1, 2 * y + 1) = (unsigned char)lr;
  }
  // Character-attribute code written at cell (x, y).
  int code(int x, int y) const {
    int i = y * c->params.width + x;
    return c->attrbuffer[i] * 256 + c->textbuffer[i];
  }
  // Both buffers as one comparable value.
  std::string cells() const {
    size_t n = size_t(c->params.width) * size_t(c->params.height);
    return std::string((const char *)c->textbuffer, n) + std::string((const char *)c->attrbuffer, n);
  }
  // Marks every cell with a code no renderer writes.
  void mark() {
    size_t n = size_t(c->params.width) * size_t(c->params.height);
    for (size_t i = 0; i < n; ++i) {
      c->textbuffer[i] = 0xEE;
      c->attrbuffer[i] = 9;
    }
  }
};

// A photo-like picture: gradients, soft waves, sharp edges and grain, deterministic.
inline void photo(ty_context *c) {
  for (int y = 0; y < c->imgheight; ++y)
    for (int x = 0; x < c->imgwidth; ++x) {
      unsigned h = unsigned(x * 7919 + y * 104729) * 2654435761u;
      double wave = 45 * std::sin(x / 9.0) * std::cos(y / 13.0);
      int v = (x * 160) / c->imgwidth + (y * 60) / c->imgheight + int(wave) + 40 +
              int((h >> 26) & 31) - 16 + (((x / 12) + (y / 10)) % 4 == 0 ? 70 : 0);
      c->imagebuffer[y * c->imgwidth + x] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

}  // namespace rendertest
