// PNG row filters undone in place: Sub, Up, Average and Paeth, for pixels of
// one to four bytes, with SSE2 where Paeth dominates decoding time.
#include "image/unfilter.h"

#include <emmintrin.h>

#include "platform/cpu.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace ty::image {
namespace {

// Pixel by pixel in 16-bit lanes; the left neighbour is the result just
// made, so the chain runs through registers. Loads read up to 4 bytes, past
// the row end on the last pixel (the caller's padding); stores write `Bpp`.
template <int Bpp>
__m128i load(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

template <int Bpp>
void store(unsigned char *p, __m128i v) {
  int32_t w = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  std::memcpy(p, &w, Bpp);
}

inline __m128i absdiff(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// One Paeth pixel restored: `x` plus the prediction from its left (a),
// upper (b) and upper-left (c) neighbours, all in 16-bit lanes.
inline __m128i paethstep(__m128i a, __m128i b, __m128i c, __m128i x) {
  __m128i pa = absdiff(_mm_sub_epi16(b, c)), pb = absdiff(_mm_sub_epi16(a, c));
  __m128i pc = absdiff(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
  // a where pa <= min(pb, pc); else b where pb <= pc; else c.
  __m128i notb = _mm_cmpgt_epi16(pb, pc);
  __m128i bc = _mm_or_si128(_mm_and_si128(notb, c), _mm_andnot_si128(notb, b));
  __m128i nota = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
  __m128i pred = _mm_or_si128(_mm_and_si128(nota, bc), _mm_andnot_si128(nota, a));
  return _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xff));
}

template <int Bpp>
void paethwide(unsigned char *cur, const unsigned char *prev, size_t n) {
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += Bpp) {
    __m128i b = load<Bpp>(prev + i);
    a = paethstep(a, b, c, load<Bpp>(cur + i));
    store<Bpp>(cur + i, a);
    c = b;
  }
}

// `Rows` consecutive Paeth rows at once, each a pixel behind the one above,
// so their dependency chains overlap instead of running one after another.
// Row j's upper neighbour is the result row j-1 made one step earlier,
// handed over in a register; only the first row reads the row above the
// band from memory.
template <int Bpp, int Rows>
void paethband(unsigned char *first, size_t stride, size_t n) {
  const unsigned char *above = first - stride;
  __m128i a[Rows], c[Rows];
  for (int j = 0; j < Rows; j++) a[j] = c[j] = _mm_setzero_si128();
  size_t pixels = n / Bpp, steps = pixels + Rows - 1;
  auto step = [&](size_t t, int j) {
    size_t i = (t - static_cast<size_t>(j)) * Bpp;
    unsigned char *cur = first + static_cast<size_t>(j) * stride + i;
    __m128i b = j == 0 ? load<Bpp>(above + i) : a[j - 1];
    a[j] = paethstep(a[j], b, c[j], load<Bpp>(cur));
    store<Bpp>(cur, a[j]);
    c[j] = b;
  };
  // Rows run from the last down, so each takes a[j - 1] before row j-1
  // replaces it; at the two ends only the rows inside the picture step.
  auto some = [&](size_t t) {
    for (int j = Rows - 1; j >= 0; j--)
      if (t >= static_cast<size_t>(j) && t - static_cast<size_t>(j) < pixels) step(t, j);
  };
  size_t t = 0;
  for (; t < steps && t < Rows - 1; t++) some(t);
  for (; t < pixels; t++) {
#pragma GCC unroll 8
    for (int j = Rows - 1; j >= 0; j--) step(t, j);
  }
  for (; t < steps; t++) some(t);
}

template <int Bpp>
void averagewide(unsigned char *cur, const unsigned char *prev, size_t n) {
  const __m128i mask = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += Bpp) {
    __m128i b = load<Bpp>(prev + i), x = load<Bpp>(cur + i);
    a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), mask);
    store<Bpp>(cur + i, a);
  }
}

// Calls f with the pixel size, 1 to 4 bytes, as a compile-time constant.
template <class F>
void withbpp(int bpp, F &&f) {
  switch (bpp) {
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    default: f(std::integral_constant<int, 4>{}); break;
  }
}

}  // namespace

void cleanupper() {
  if (ty::platform::hasavx()) __asm__ volatile("vzeroupper");
}

int unfilterband(unsigned char *first, size_t stride, size_t rowbytes, size_t rows, int bpp) {
  if (rows < kBandRows) return 0;
  const unsigned char *filters = first - 1;
  for (size_t j = 0; j < kBandRows; j++)
    if (filters[j * stride] != 4) return 0;
  withbpp(bpp,
          [&](auto b) { paethband<decltype(b)::value, kBandRows>(first, stride, rowbytes); });
  return kBandRows;
}

bool unfilterrow(int filter, unsigned char *cur, const unsigned char *prev, size_t n, int bpp) {
  size_t k = static_cast<size_t>(bpp);
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (size_t i = k; i < n; i++) cur[i] = static_cast<unsigned char>(cur[i] + cur[i - k]);
      return true;
    case 2:
      if (prev)
        for (size_t i = 0; i < n; i++) cur[i] = static_cast<unsigned char>(cur[i] + prev[i]);
      return true;
    case 3:
      if (!prev) {
        for (size_t i = k; i < n; i++) cur[i] = static_cast<unsigned char>(cur[i] + (cur[i - k] >> 1));
      } else {
        withbpp(bpp, [&](auto b) { averagewide<decltype(b)::value>(cur, prev, n); });
      }
      return true;
    case 4:
      if (!prev) {  // Paeth on the first row is Sub
        for (size_t i = k; i < n; i++) cur[i] = static_cast<unsigned char>(cur[i] + cur[i - k]);
      } else {
        withbpp(bpp, [&](auto b) { paethwide<decltype(b)::value>(cur, prev, n); });
      }
      return true;
    default:
      return false;
  }
}

}  // namespace ty::image
