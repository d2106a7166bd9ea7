// Internal interfaces shared by the rendering files (glyph parameters, table, renderers).
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "tylib.h"

namespace ty::detail {

// Extended-precision steps of the glyph parameters: each operation is rounded to
// nearest-even at a 64-bit significand, only the final value is truncated toward
// zero (saturated to the int range, NaN giving 0).
struct xarith {
  int (*div)(int n, double d);                      // n / d
  int (*mul)(double m, int v);                      // m * v
  int (*scale)(int64_t num, int64_t den, int64_t x);  // num / den * x + 0.5
};

// Portable path: exact integer arithmetic reproducing the rounding.
extern const xarith xarith_soft;
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define TY_HAVE_X87 1
// Native path where long double is the x87 80-bit format.
extern const xarith xarith_x87;
#endif
// The path ty_calcparams uses on this platform.
const xarith &xarith_native();

// ty_calcparams with a chosen arithmetic.
void calcparams(const ty_font *font, ty_glyphparams *records, int supported,
                double dimmul, double boldmul, const xarith &xa);

// True when character-attribute code i takes part in rendering under mask.
inline bool usable(int i, int supported) {
  int a = i >> 8, ch = i & 255;
  if (!(supported & (1 << a))) return false;
  return (ch >= 32 && ch <= 126) || (ch >= 161 && (supported & TY_EIGHT)) ||
         (ch != 0 && (supported & TY_EXTENDED));
}

// Limits a rendering rectangle to the screen; false when it lies wholly outside.
inline bool cliprect(const ty_context *c, int &x1, int &y1, int &x2, int &y2) {
  if (x2 < 0 || y2 < 0 || x1 > c->params.width || y1 > c->params.height) return false;
  if (x2 > c->params.width) x2 = c->params.width;
  if (y2 > c->params.height) y2 = c->params.height;
  if (x1 < 0) x1 = 0;
  if (y1 < 0) y1 = 0;
  return true;
}

// Table index of four brightnesses 0-255.
inline unsigned tableindex(int ur, int ul, int lr, int ll) {
  return (unsigned(ur >> 4) << 12) | (unsigned(ul >> 4) << 8) | (unsigned(lr >> 4) << 4) |
         unsigned(ll >> 4);
}

// What one rendering call works with.
struct renderjob {
  const int *level;
  bool identity;  // level[b] == b for every b
  const unsigned char *image;
  int imgwidth;
  unsigned char *text;
  unsigned char *attr;
  int width;
  const unsigned short *table;
  const unsigned short *filltable;
  const int *shown;  // per code: its total scaled to the fill table's brightest code
  int64_t randomval, half;  // 64 bits, so noise near 2^31 cannot overflow
  int *below, *above;  // Floyd-Steinberg error rows (indexes -3 and up) of the next row
  uint32_t *lanes;     // scratch of the wide loop: widelanes(x2 - x1) words, 32-byte aligned
};

// Words of scratch the wide error-carrying loop needs for n columns.
inline size_t widelanes(int n) { return 8 * (size_t(n) + 24); }

// True when the processor runs the AVX2 loops of the renderers.
bool wide();

// Cells x..x2-1 of row y without dithering or noise, eight at a time with AVX2 (call
// only when wide()); returns the first column left for the caller.
int plainrow(const renderjob &j, int y, int x, int x2);

// Rows y..y+7, cells x1..x2-1 (x1 < x2, j.lanes set), with error distribution (mode 1) or
// Floyd-Steinberg (mode 2) and no noise: eight rows at once with AVX2 (only when
// wide()). Leaves the error rows as eight single rows would, except that entry x1
// of `below` is not yet cleared for the next row.
void ditherblock(const renderjob &j, int mode, int y, int x1, int x2);

// The library-wide random state of the noise.
extern int32_t noisestate;

// Builds the 256-entry level table of one rendering call.
void buildlevels(const int *palette, const ty_renderparams &p, int level[256]);

}  // namespace ty::detail
