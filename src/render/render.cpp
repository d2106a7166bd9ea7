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
// 1 when v lies within 12 of avg; combined with & into a test without branches.
inline unsigned within12(int v, int avg) { return unsigned(v - avg + 12) <= 24u; }

using job = ty::detail::renderjob;

// One row of cells being rendered, with the error carried along it.
struct row {
  const unsigned char *up, *lo;
  unsigned char *text, *attr;
  int *below, *above;
  int e;
};

row startrow(const job &j, int y) {
  row r;
  r.up = j.image + size_t(2 * y) * size_t(j.imgwidth);
  r.lo = r.up + j.imgwidth;
  r.text = j.text + size_t(y) * size_t(j.width);
  r.attr = j.attr + size_t(y) * size_t(j.width);
  r.below = j.below;
  r.above = j.above;
  r.e = 0;
  return r;
}

// A level plus noise from the random value r, in 64 bits: with a noise
// amplitude near 2^31 the sum would overflow an int.
inline int noisy(const job &j, int v, int32_t r) {
  int64_t n = int64_t(v) + int64_t(r) % j.randomval - j.half;
  return n < 0 ? 0 : n > 255 ? 255 : int(n);
}

// One cell. Mode: 0 no dithering, 1 error distribution, 2 Floyd-Steinberg.
template <int Mode, bool Noise>
inline void cell(const job &j, row &r, int x) {
  const int *level = j.level;
  int ul = level[r.up[2 * x]], ur = level[r.up[2 * x + 1]];
  int ll = level[r.lo[2 * x]], lr = level[r.lo[2 * x + 1]];
  if constexpr (Noise) {
    int32_t s = int32_t(uint32_t(ty::detail::noisestate) * 1103515245u + 12345u);
    ty::detail::noisestate = s;
    ul = noisy(j, ul, s);
    ur = noisy(j, ur, s >> 8);
    ll = noisy(j, ll, s >> 16);
    lr = noisy(j, lr, s >> 24);
  }
  unsigned code;
  if constexpr (Mode == 0) {
    // Values lie in 0-255 here, so both look-ups are in range; the choice is made
    // without a branch, whose outcome would follow the picture and mispredict.
    int avg = (ul + ur + ll + lr) >> 2;
    bool flat = within12(ul, avg) & within12(ur, avg) & within12(ll, avg) & within12(lr, avg);
    code = j.codes[flat ? ty::detail::kFillBase + unsigned(avg) : tableindex(ur, ul, lr, ll)];
  } else {
    int e = r.e;
    if constexpr (Mode == 1) {
      int f = (e + 2) >> 2;
      ul += f;
      ur += f;
      ll += f;
      lr += f;
    } else {
      if (ul | ur | ll | lr) {
        r.below[x - 2] += e >> 4;
        r.below[x - 1] += (5 * e) >> 4;
        r.below[x] = (3 * e) >> 4;
        int f = ((7 * e) >> 4) + r.above[x];
        ul += (f + 1) >> 2;
        ur += f >> 2;
        ll += (f + 3) >> 2;
        lr += (f + 2) >> 2;
      }
    }
    int sum = ul + ur + ll + lr;
    int avg = sum >> 2;
    unsigned at;
    if (within12(ul, avg) & within12(ur, avg) & within12(ll, avg) & within12(lr, avg)) {
      if (sum > 1023) {
        sum = 1023;
        avg = 255;
      }
      if (avg < 0) avg = 0;
      at = ty::detail::kFillBase + unsigned(avg);
    } else {
      ul = clamp255(ul);
      ur = clamp255(ur);
      ll = clamp255(ll);
      lr = clamp255(lr);
      sum = ul + ur + ll + lr;
      at = tableindex(ur, ul, lr, ll);
    }
    // One read gives the code and its shown total.
    uint32_t word = j.packed[at];
    code = word & 0xFFFF;
    r.e = sum - int(word >> 16);
  }
  r.text[x] = static_cast<unsigned char>(code);
  r.attr[x] = static_cast<unsigned char>(code >> 8);
}

// The end of a Floyd-Steinberg row: the last cells' errors below, then the rows
// swap roles and the new row below starts clean at x1.
inline void endrow(job &j, row &r, int x1, int x2) {
  if (x1 < x2 - 1) r.below[x2 - 2] += r.e >> 4;
  if (x1 < x2) r.below[x2 - 1] += (5 * r.e) >> 4;
  int *t = j.below;
  j.below = j.above;
  j.above = t;
  j.below[x1] = 0;
}

template <int Mode, bool Noise>
void onerow(job &j, int y, int x1, int x2) {
  row r = startrow(j, y);
  int x = x1;
  if constexpr (Mode == 0 && !Noise) {
    if (ty::detail::wide())
      x = ty::detail::plainrow(j, y, x, x2);
  }
  for (; x < x2; ++x) cell<Mode, Noise>(j, r, x);
  if constexpr (Mode == 2) endrow(j, r, x1, x2);
}

// Rows without noise go eight at a time through the wide loop where the processor
// has one; noise (whose random state advances cell by cell in row order) keeps rows
// one after the other.
template <int Mode>
void renderrows(job &j, int x1, int y1, int x2, int y2) {
  if (j.half) {
    for (int y = y1; y < y2; ++y) onerow<Mode, true>(j, y, x1, x2);
    return;
  }
  int y = y1;
  if constexpr (Mode != 0) {
    if (x1 < x2 && j.lanes) {
      for (int count = j.blocks; count > 0; --count)
        for (; y + 8 * count <= y2; y += 8 * count) {
          ty::detail::ditherblock(j, Mode, y, x1, x2, count);
          if (Mode == 2) j.below[x1] = 0;  // the clearing that ends the blocks' last row
        }
    }
  }
  for (; y < y2; ++y) onerow<Mode, false>(j, y, x1, x2);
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
  int differ = 0;  // counted without an early exit, so the loop is widened
  for (int b = 0; b < 256; ++b) differ += level[b] != b;
  bool identity = !differ;

  job j;
  j.level = level;
  j.identity = identity;
  j.image = c->imagebuffer;
  j.imgwidth = c->imgwidth;
  j.text = c->textbuffer;
  j.attr = c->attrbuffer;
  j.width = c->params.width;
  const ty::detail::tablecache &cache = ty::detail::cacheof(c);
  j.codes = cache.table;
  j.packed = cache.packed;
  j.randomval = params->randomval;
  j.half = params->randomval / 2;
  j.below = rows ? rows + 3 : nullptr;
  j.above = rows ? rows + rowlen + 3 : nullptr;

  // The error is the cell's brightness less its code's total scaled to the fill
  // table's brightest code. Without that scale (its total is 0) no error is carried,
  // which renders exactly as without dithering.
  if (!cache.white) mode = 0;

  // Scratch of the wide loop for error carrying over eight or more rows without noise;
  // without it the rows go one by one, with the same result.
  j.lanes = nullptr;
  j.blocks = 0;
  void *scratch = nullptr;
  if (mode && !j.half && x1 < x2 && y2 - y1 >= 8 && ty::detail::wide()) {
    j.blocks = (y2 - y1) / 8 < ty::detail::kMaxBlocks ? (y2 - y1) / 8 : ty::detail::kMaxBlocks;
    scratch = std::malloc(size_t(j.blocks) * ty::detail::widelanes(x2 - x1) * sizeof(uint32_t) + 32);
    if (scratch)
      j.lanes = reinterpret_cast<uint32_t *>((reinterpret_cast<uintptr_t>(scratch) + 31) & ~uintptr_t(31));
  }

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
  std::free(scratch);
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
