// The fast renderer: each cell's raw bytes looked up directly in the rendering table.
#include <cstdint>
#include <cstring>

#include "render/colourrender.h"
#include "render/internal.h"
#include "tylib.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TY_FAST_AVX2 1
#endif

namespace {

// Table index of a cell from its upper and lower byte pairs read as little-endian
// words (left pixel in the low byte).
inline unsigned pairindex(unsigned up, unsigned lo) {
  return (up & 0xF000) | ((up & 0xF0) << 4) | ((lo & 0xF000) >> 8) | ((lo & 0xF0) >> 4);
}

inline unsigned load16(const unsigned char *p) { return p[0] | (unsigned(p[1]) << 8); }

void rowscalar(const unsigned short *table, const unsigned char *up, const unsigned char *lo,
               unsigned char *text, unsigned char *attr, int x1, int x2) {
  for (int x = x1; x < x2; ++x) {
    unsigned code = table[pairindex(load16(up + 2 * x), load16(lo + 2 * x))];
    text[x] = static_cast<unsigned char>(code);
    attr[x] = static_cast<unsigned char>(code >> 8);
  }
}

#ifdef TY_FAST_AVX2
// Sixteen cells per step: indexes in 16-bit lanes, two 8-lane gathers of 32 bits
// (the lane of index 0xFFFF is masked off and filled from the last entry, so no
// read passes the table's end), then the low and high bytes split into the buffers.
__attribute__((target("avx2"))) void rowavx2(const unsigned short *table,
                                             const unsigned char *up,
                                             const unsigned char *lo, unsigned char *text,
                                             unsigned char *attr, int x1, int x2) {
  const __m256i hinib = _mm256_set1_epi16(short(0xF000));
  const __m256i lonib = _mm256_set1_epi16(0x00F0);
  const __m256i all = _mm256_set1_epi32(0xFFFF);
  const __m256i last = _mm256_set1_epi32(table[65535]);
  const __m256i lowbyte = _mm256_set1_epi16(0x00FF);
  const int *base = reinterpret_cast<const int *>(table);
  int x = x1;
  for (; x + 16 <= x2; x += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(up + 2 * x));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lo + 2 * x));
    __m256i idx = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(a, hinib),
                        _mm256_slli_epi16(_mm256_and_si256(a, lonib), 4)),
        _mm256_or_si256(_mm256_srli_epi16(_mm256_and_si256(b, hinib), 8),
                        _mm256_srli_epi16(_mm256_and_si256(b, lonib), 4)));
    __m256i i0 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(idx));
    __m256i i1 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(idx, 1));
    __m256i m0 = _mm256_xor_si256(_mm256_cmpeq_epi32(i0, all), _mm256_set1_epi32(-1));
    __m256i m1 = _mm256_xor_si256(_mm256_cmpeq_epi32(i1, all), _mm256_set1_epi32(-1));
    __m256i g0 = _mm256_mask_i32gather_epi32(last, base, i0, m0, 2);
    __m256i g1 = _mm256_mask_i32gather_epi32(last, base, i1, m1, 2);
    g0 = _mm256_and_si256(g0, all);
    g1 = _mm256_and_si256(g1, all);
    __m256i codes = _mm256_permute4x64_epi64(_mm256_packus_epi32(g0, g1), 0xD8);
    __m256i bytes = _mm256_packus_epi16(_mm256_and_si256(codes, lowbyte),
                                        _mm256_srli_epi16(codes, 8));
    bytes = _mm256_permute4x64_epi64(bytes, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(text + x), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(attr + x),
                     _mm256_extracti128_si256(bytes, 1));
  }
  rowscalar(table, up, lo, text, attr, x, x2);
}
#endif

using rowfn = void (*)(const unsigned short *, const unsigned char *, const unsigned char *,
                       unsigned char *, unsigned char *, int, int);

rowfn pickrow() {
#ifdef TY_FAST_AVX2
  if (ty::detail::wide()) return rowavx2;
#endif
  return rowscalar;
}

}  // namespace

void ty_fastrender(ty_context *c, int x1, int y1, int x2, int y2) {
  if (!ty::detail::cliprect(c, x1, y1, x2, y2)) return;
  if (c->params.supported & TY_COLOURS) {
    // The raw values: no levels, no noise, nothing carried.
    int identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = i;
    ty_renderparams raw = {0, 0, 1.0f, 0, 0, 0};
    ty::detail::colourrender(c, identity, &raw, x1, y1, x2, y2, ty::detail::wide());
    return;
  }
  if (!c->table && !ty_mktable(c)) return;
  rowfn row = pickrow();
  size_t iw = size_t(c->imgwidth), w = size_t(c->params.width);
  for (int y = y1; y < y2; ++y) {
    const unsigned char *up = c->imagebuffer + size_t(2 * y) * iw;
    row(c->table, up, up + iw, c->textbuffer + size_t(y) * w, c->attrbuffer + size_t(y) * w,
        x1, x2);
  }
}
