// The dithering renderer: palette and levels, noise, error carrying, table look-up.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "render/cell.h"
#include "render/colourrender.h"
#include "render/internal.h"
#include "tylib.h"

namespace ty::detail {
int32_t noisestate = 0;
}  // namespace ty::detail

namespace {

using job = ty::detail::renderjob;
using ty::detail::scalar::row;
using ty::detail::scalar::startrow;
using ty::detail::scalar::cell;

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
          // Fewer than eight rows left after these blocks go along with them.
          int rest = y2 - y - 8 * count, tail = rest < 8 ? rest : 0;
          ty::detail::ditherblock(j, Mode, y, x1, x2, count, tail);
          y += tail;
          if (Mode == 2) {
            if (tail & 1) std::swap(j.below, j.above);
            j.below[x1] = 0;  // the clearing that ends the last row
          }
        }
    }
  }
  for (; y < y2; ++y) onerow<Mode, false>(j, y, x1, x2);
}

}  // namespace

void ty_renderpalette(ty_context *c, const int *palette, ty_renderparams *params, int x1,
                      int y1, int x2, int y2) {
  if (!ty::detail::cliprect(c, x1, y1, x2, y2)) return;
  if (c->params.supported & TY_COLOURS) {
    ty::detail::colourrender(c, palette, params, x1, y1, x2, y2, ty::detail::wide());
    return;
  }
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
