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

// Codes of the classic attributes 0-4, and of every attribute up to the grey pairs
// (16-31): the records of a context with TY_GREYS cover all of them.
constexpr int kClassicCodes = 5 * 256;
constexpr int kCodeSpace = 32 * 256;

// True when character ch may be used under the mask's character-range flags.
inline bool usablechar(int ch, int supported) {
  return (ch >= 32 && ch <= 126) || (ch >= 161 && (supported & TY_EIGHT)) ||
         (ch != 0 && (supported & TY_EXTENDED));
}

// True when classic character-attribute code i takes part in rendering under mask.
inline bool usable(int i, int supported) {
  int a = i >> 8;
  if (a > TY_REVERSE || !(supported & (1 << a))) return false;
  return usablechar(i & 255, supported);
}

// ---- Grey pairs -------------------------------------------------------------

// Greys 0, 85, 170, 255 (sRGB) in linear light, white 1 (srgbdecode of each, made
// at build time by tools/tablegen).
extern const double greylinear[4];

// A grey pair code in the units of the grey distance: quarter values (upper right,
// upper left, lower right, lower left) in sixteenths of a brightness step, and the
// texture cost in the square of that unit.
struct greycode {
  int code;
  int q[4];
  int cost;
};
constexpr int kGreyUnit = 16;

// Weight of the texture cost against the quarter error, chosen with the quality
// benchmark (bench/quality): of 3, 6, 10 and 16, 10 gives the best tone SSIM in every
// grey-pair row, PSNR within 0.3 dB of the best.
constexpr double kGreyLambda = 10.0;

// Energy of each glyph's pattern that a blur of half a cell leaves beyond its
// quarter means, per quarter pixel, in squared brightness steps (white 255). False
// when memory ran out.
bool greytexture(const ty_font *font, double texture[256]);

// The lit share of each quarter of glyph ch (upper right, upper left, lower right,
// lower left); a quarter without pixels has none.
void quartercoverage(const ty_font *font, int ch, double coverage[4]);

// The looks of a glyph model by character (1-255; the first of a code counts), null
// where it has none, and their values limited to what the model means: coverage in
// [0, 1], texture not negative.
struct lookindex {
  explicit lookindex(const ty_glyphmodel *model);
  lookindex(const lookindex &) = delete;
  lookindex &operator=(const lookindex &) = delete;
  const ty_glyphlook *of[256];
  ty_glyphlook blank;  // the space, where the model has none
};
void lookcoverage(const ty_glyphlook &look, double coverage[4]);
double looktexture(const ty_glyphlook &look);
double looktexture(const ty_glyphlook &look, int pair);  // of grey pair 4 f + b

// The pair codes usable under mask (TY_GREYS set), in increasing order, with texture
// costs weighted by lambda; returns their number. `out` has room for 16 * 256. With
// a model its looks give coverage and texture, and the characters it lacks are left
// out; without one, the font's lit pixels.
int greycodes(const ty_font *font, const ty_glyphmodel *model, int supported, double lambda,
              greycode *out);

// Records of the pair codes (attributes 16-31): rounded quarter values and the total
// of the four exact quarters, in the scale of the classic records (white 255, 1020),
// from the model's looks where it has them, else from the font.
void greyrecords(const ty_font *font, const ty_glyphmodel *model, ty_glyphparams *records);

// Builds table and fill table for a grey mask from its pair codes: for every grid
// point and grey level the nearest code, ties to the lower code. False when memory
// ran out.
bool greytables(const greycode *codes, int n, uint16_t *table, uint16_t *filltable);

// Grey distance of a code to target values (upper right, upper left, lower right,
// lower left) in grey units.
inline int64_t greydist(const greycode &g, const int x[4]) {
  int64_t d = g.cost;
  for (int k = 0; k < 4; ++k) d += int64_t(g.q[k] - x[k]) * (g.q[k] - x[k]);
  return d;
}

// ---- The classic table ----------------------------------------------------

// The classic build from the records under a mask: seeding, the fill table by
// full comparison, propagation. False when memory ran out.
bool classictables(const ty_glyphparams *records, int supported, uint16_t *table,
                   uint16_t *filltable);

// What a classic build depends on: for each usable code in increasing order
// its code, quarters (upper right, upper left, lower right, lower left) and
// total, six values, into `out` (room for 6 * kClassicCodes); returns the count.
int classicinputs(const ty_glyphparams *records, int supported, int16_t *out);

// The block that a context's `table` points to: the table first, then the fill
// table again, so that one read per cell reaches either (entry 65536 + g is fill
// table entry g), and the same codes packed with what each shows.
struct tablecache {
  uint16_t table[65536];
  uint16_t fill[256];      // the fill table again, right after the table
  // kFillBase + 256 words, each code | shown << 16: in the same block after this
  // record when built here, in the library's constant data when ready-made.
  const uint32_t *packed;
  int white;               // total of the fill table's brightest code
};
constexpr unsigned kFillBase = 65536;
constexpr size_t kPackedWords = kFillBase + 256;
// `shown` of a code is its total scaled to white: total * 1020 / white. With usable
// codes white is at least 660 (the brightest code, total 1020, would be nearer to
// full white otherwise), so shown stays below 2^16.

inline const tablecache &cacheof(const ty_context *c) {
  return *reinterpret_cast<const tablecache *>(c->table);
}

// A fresh build of what ty_mktable gives a context of these parameters, with no
// ready-made table: the records (kCodeSpace of them with TY_GREYS, else
// kClassicCodes), the table and fill table in `cache`, and the packed words in
// `packed` (kPackedWords), which cache.packed is set to. False when memory ran out.
bool buildtables(const ty_displayparams &p, ty_glyphparams *records, tablecache &cache,
                 uint32_t *packed);

// ---- Ready-made tables ------------------------------------------------------

// The bits of a mask that a build depends on: the attributes and the character
// ranges; with TY_GREYS only the character ranges (the pairs replace the
// attributes, and the multipliers take no part).
constexpr int kClassicBits = 31 | TY_EXTENDED | TY_EIGHT;
constexpr int kGreyBits = TY_GREYS | TY_EXTENDED | TY_EIGHT;
inline int tablebits(int supported) {
  return supported & (supported & TY_GREYS ? kGreyBits : kClassicBits);
}

// True when a build from font a gives what one from font b gives: the same height
// and bitmap (the only parts of a font the glyph models read).
bool samefont(const ty_font *a, const ty_font *b);

// A table that comes with the library, written at build time by tools/tablegen
// with buildtables for one configuration that contexts open with by default, in
// the form a context uses it.
struct readytable {
  const ty_font *font;     // the built-in font it was made for
  int bits;                // tablebits of the mask
  double dimmul, boldmul;  // the multipliers (0 with TY_GREYS)
  int first, count;        // the records given: codes first to first + count - 1
  const int16_t *records;  // 5 values per code: the quarters as in ty_glyphparams, total
  const uint16_t *codes;   // kPackedWords: the table, then the fill table
  const uint32_t *packed;  // kPackedWords, as tablecache.packed
  int white;
};
extern const readytable kReadyTables[];
extern const int kReadyCount;

// The ready-made table of exactly these parameters (font, mask bits and, without
// TY_GREYS, multipliers), or null.
const readytable *readyfor(const ty_displayparams &p);

// A classic ready-made table whose usable codes' records equal these under the
// mask (made for another font or multipliers that give the same records), or null.
const readytable *readyfromrecords(const ty_glyphparams *records, int supported);

// A ready-made table's records into a context's records (kCodeSpace with TY_GREYS,
// else kClassicCodes, zero outside the given codes).
void readyrecords(const readytable &t, ty_glyphparams *records);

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
  const uint16_t *codes;    // the table, then the fill table at kFillBase
  const uint32_t *packed;   // the same, each code | shown << 16
  int64_t randomval, half;  // 64 bits, so noise near 2^31 cannot overflow
  int *below, *above;  // Floyd-Steinberg error rows (indexes -3 and up) of the next row
  uint32_t *lanes;     // scratch of the wide loop: blocks * widelanes(x2 - x1) words,
  int blocks;          // 32-byte aligned, for up to kMaxBlocks blocks of rows in flight
};

// Blocks of eight rows that the wide error-carrying loop keeps in flight at most.
constexpr int kMaxBlocks = 3;

// Words of scratch the wide error-carrying loop needs for n columns.
inline size_t widelanes(int n) { return 8 * (size_t(n) + 24); }

// True when the processor runs the AVX2 loops of the renderers.
bool wide();

// Cells x..x2-1 of row y without dithering or noise, eight at a time with AVX2 (call
// only when wide()); returns the first column left for the caller.
int plainrow(const renderjob &j, int y, int x, int x2);

// Rows y..y+8*count-1 (count 1 to j.blocks), cells x1..x2-1 (x1 < x2), with error
// distribution (mode 1) or Floyd-Steinberg (mode 2) and no noise: eight rows at once
// with AVX2 (only when wide()), `count` such blocks in flight, and the `tail` rows
// after them (0 to 7) one by one alongside. Leaves the error rows as single rows
// would, except that entry x1 of `below` is not yet cleared for the next row and
// that `below` and `above` have not swapped after an odd tail.
void ditherblock(const renderjob &j, int mode, int y, int x1, int x2, int count, int tail);

// The library-wide random state of the noise.
extern int32_t noisestate;

// Builds the 256-entry level table of one rendering call.
void buildlevels(const int *palette, const ty_renderparams &p, int level[256]);

}  // namespace ty::detail
