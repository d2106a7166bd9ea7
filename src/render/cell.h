// One cell of the dithering renderer, shared by the row loop and the wide loop's
// leftover rows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/internal.h"

namespace ty::detail::scalar {

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// 1 when v lies within 12 of avg; combined with & into a test without branches.
inline unsigned within12(int v, int avg) { return unsigned(v - avg + 12) <= 24u; }

using job = renderjob;

// One row of cells being rendered, with the error carried along it.
struct row {
  const unsigned char *up, *lo;
  unsigned char *text, *attr;
  int *below, *above;
  int e;
};

inline row startrow(const job &j, int y) {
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
__attribute__((always_inline)) inline void cell(const job &j, row &r, int x) {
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

}  // namespace ty::detail::scalar
