// RGB block averaging in linear light that adds each column down first, 64
// samples at a time with AVX-512 where the processor has it: the video path.
#include <algorithm>

#include "image/reduce.h"
#include "image/tone.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TY_HAVE_WIDEREDUCE 1
#include <immintrin.h>
#endif

namespace ty::image {

namespace {

#ifdef TY_HAVE_WIDEREDUCE
#define TY_AVX512 __attribute__((target("avx512f,avx512bw")))

bool haswide() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// The linear light of 32 samples (0..255 in 16-bit lanes) from the 256-entry
// table held in eight registers: each permute looks up 64 entries, bits 6
// and 7 of the sample pick among the four.
TY_AVX512 inline __m512i lookup(__m512i v, const __m512i t[8]) {
  __m512i a = _mm512_permutex2var_epi16(t[0], v, t[1]);
  __m512i b = _mm512_permutex2var_epi16(t[2], v, t[3]);
  __m512i c = _mm512_permutex2var_epi16(t[4], v, t[5]);
  __m512i d = _mm512_permutex2var_epi16(t[6], v, t[7]);
  __mmask32 bit6 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(64));
  __mmask32 bit7 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(128));
  return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b),
                                 _mm512_mask_blend_epi16(bit6, c, d));
}

// Half h of a register. (The zero-masking forms, with every lane kept, are the
// plain instructions; the plain intrinsics start from an undefined register,
// which GCC 12 takes for an uninitialised read.)
template <int H>
TY_AVX512 inline __m256i half(__m512i v) {
  return _mm512_maskz_extracti64x4_epi64(0xff, v, H);
}

// Adds the 32 linear values in `w` to the sixteen-lane sums lo and hi.
TY_AVX512 inline void widen(__m512i w, __m512i &lo, __m512i &hi) {
  lo = _mm512_add_epi32(lo, _mm512_maskz_cvtepu16_epi32(0xffff, half<0>(w)));
  hi = _mm512_add_epi32(hi, _mm512_maskz_cvtepu16_epi32(0xffff, half<1>(w)));
}

// Column sums of values 0..end-1 (a multiple of 64) over the rows; returns end.
TY_AVX512 size_t columnswide(const unsigned char *const *rows, int count, size_t end,
                             uint32_t *sums) {
  __m512i t[8];
  for (int i = 0; i < 8; i++) t[i] = _mm512_loadu_si512(srgbtolinear16 + 32 * i);
  for (size_t i = 0; i < end; i += 64) {
    __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0;
    for (int j = 0; j < count; j++) {
      __m512i bytes = _mm512_loadu_si512(rows[j] + i);
      __m512i lo = _mm512_maskz_cvtepu8_epi16(~0u, half<0>(bytes));
      __m512i hi = _mm512_maskz_cvtepu8_epi16(~0u, half<1>(bytes));
      widen(lookup(lo, t), s0, s1);
      widen(lookup(hi, t), s2, s3);
    }
    _mm512_storeu_si512(sums + i, s0);
    _mm512_storeu_si512(sums + i + 16, s1);
    _mm512_storeu_si512(sums + i + 32, s2);
    _mm512_storeu_si512(sums + i + 48, s3);
  }
  return end;
}
#endif

// Column sums of values `from`..end-1 over the rows, one at a time.
void columns(const unsigned char *const *rows, int count, size_t from, size_t end,
             uint32_t *sums) {
  const uint16_t *linear = srgbtolinear16;
  for (size_t i = from; i < end; i++) sums[i] = linear[rows[0][i]];
  for (int j = 1; j < count; j++) {
    const unsigned char *row = rows[j];
    for (size_t i = from; i < end; i++) sums[i] += linear[row[i]];
  }
}

// The column sums added across in blocks of K (or k) pixels, in place: sum d
// of each channel lands at 3 * d.
template <size_t K = 0>
void across(uint32_t *sums, size_t width, size_t k) {
  if (K) k = K;
  size_t full = width / k;
  for (size_t d = 0; d < full; d++) {
    const uint32_t *p = sums + 3 * d * k;
    uint32_t r = 0, g = 0, b = 0;
    for (size_t i = 0; i < k; i++, p += 3) r += p[0], g += p[1], b += p[2];
    sums[3 * d] = r, sums[3 * d + 1] = g, sums[3 * d + 2] = b;
  }
  if (width % k) {
    const uint32_t *p = sums + 3 * full * k;
    uint32_t r = 0, g = 0, b = 0;
    for (size_t x = full * k; x < width; x++, p += 3) r += p[0], g += p[1], b += p[2];
    sums[3 * full] = r, sums[3 * full + 1] = g, sums[3 * full + 2] = b;
  }
}

}  // namespace

void reducergbdown(const unsigned char *const *rows, int count, size_t width, int k,
                   uint32_t *sums, unsigned char *out) {
  size_t kk = static_cast<size_t>(k), values = 3 * width, done = 0;
#ifdef TY_HAVE_WIDEREDUCE
  if (haswide()) done = columnswide(rows, count, values / 64 * 64, sums);
#endif
  columns(rows, count, done, values, sums);
  switch (k) {
    case 2: across<2>(sums, width, kk); break;
    case 3: across<3>(sums, width, kk); break;
    case 4: across<4>(sums, width, kk); break;
    default: across(sums, width, kk); break;
  }
  blockmeans(sums, width, k, count, out);
}

}  // namespace ty::image
