// RGB block averaging in linear light that adds each column down first, 64
// samples at a time with AVX-512 (VBMI) where the processor has it: the video
// path.
#include <algorithm>

#include "image/reduce.h"
#include "image/tone.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TY_HAVE_WIDEREDUCE 1
#include <immintrin.h>

#include "platform/cpu.h"
#endif

namespace ty::image {

namespace {

#ifdef TY_HAVE_WIDEREDUCE
#define TY_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

bool haswide() { return ty::platform::hasavx512vbmi(); }

// Half h of a register. (Here and below, the zero-masking forms with every
// lane kept are the plain instructions; the plain intrinsics start from an
// undefined register, which GCC 12 takes for an uninitialised read.)
template <int H>
TY_AVX512 inline __m256i half(__m512i v) {
  return _mm512_maskz_extracti64x4_epi64(0xff, v, H);
}

// One byte of the linear light of 64 samples from a 256-entry table of such
// bytes held in four registers: each byte permute looks up 128 entries, the
// sample's top bit picks between them.
TY_AVX512 inline __m512i lookup(__m512i v, __mmask64 top, const __m512i t[4]) {
  return _mm512_mask_blend_epi8(top, _mm512_permutex2var_epi8(t[0], v, t[1]),
                                _mm512_permutex2var_epi8(t[2], v, t[3]));
}

// 32 sums of 16 bits made 32 bits and added to lo and hi, Shift bits up
// (the high bytes' sums).
template <int Shift>
TY_AVX512 inline void widen(__m512i w, __m512i &lo, __m512i &hi) {
  __m512i a = _mm512_maskz_cvtepu16_epi32(0xffff, half<0>(w));
  __m512i b = _mm512_maskz_cvtepu16_epi32(0xffff, half<1>(w));
  if constexpr (Shift) {
    a = _mm512_maskz_slli_epi32(0xffff, a, Shift);
    b = _mm512_maskz_slli_epi32(0xffff, b, Shift);
  }
  lo = _mm512_add_epi32(lo, a);
  hi = _mm512_add_epi32(hi, b);
}

// The positions of 64 samples in the bytes of a row (from the first byte of
// the two registers they are read from), in the order that the bytes'
// interleaving into 16 bits (within each quarter of a register) puts back:
// chunk c of three of 64 pixels of RGB and a byte unused (Channels 4), or of
// 64 samples together (3).
template <int Channels>
void positions(int c, unsigned char order[64]) {
  for (int q = 0; q < 4; q++)
    for (int j = 0; j < 16; j++) {
      int t = j < 8 ? 8 * q + j : 32 + 8 * q + j - 8;  // the sample at 16 q + j
      int s = 64 * c + t;
      int at = Channels == 4 ? s / 3 * 4 + s % 3 - 64 * c : t;
      order[16 * q + j] = static_cast<unsigned char>(at);
    }
}

// Column sums of the first `groups` * 192 values of rows of RGB and a byte
// unused (Channels 4: 64 pixels a group, read 256 bytes at a time), or of
// the first `groups` * 64 (3: 64 samples a group) over the rows.
// The low and the high bytes of the linear values are looked up and summed
// apart, in 16 bits (at most 256 rows of 255), and put together at the end.
template <int Channels>
TY_AVX512 void columnswide(const unsigned char *const *rows, int count, size_t groups,
                           uint32_t *sums) {
  constexpr int chunks = Channels == 4 ? 3 : 1;
  constexpr size_t step = Channels == 4 ? 256 : 64;
  alignas(64) unsigned char low[256], high[256], order[chunks][64];
  for (int v = 0; v < 256; v++) {
    low[v] = static_cast<unsigned char>(srgbtolinear16[v] & 255);
    high[v] = static_cast<unsigned char>(srgbtolinear16[v] >> 8);
  }
  for (int c = 0; c < chunks; c++) positions<Channels>(c, order[c]);
  __m512i lo[4], hi[4], reorder[chunks];
  for (int i = 0; i < 4; i++) {
    lo[i] = _mm512_load_si512(low + 64 * i);
    hi[i] = _mm512_load_si512(high + 64 * i);
  }
  for (int c = 0; c < chunks; c++) reorder[c] = _mm512_load_si512(order[c]);
  const __m512i zero = _mm512_setzero_si512();
  for (size_t g = 0; g < groups; g++) {
    for (int c = 0; c < chunks; c++) {
      __m512i l0 = zero, l1 = zero, h0 = zero, h1 = zero;
      for (int j = 0; j < count; j++) {
        const unsigned char *from = rows[j] + g * step + 64 * static_cast<size_t>(c);
        __m512i v;
        if constexpr (Channels == 4)
          v = _mm512_permutex2var_epi8(_mm512_loadu_si512(from), reorder[c],
                                       _mm512_loadu_si512(from + 64));
        else
          v = _mm512_maskz_permutexvar_epi8(~0ull, reorder[c], _mm512_loadu_si512(from));
        __mmask64 top = _mm512_movepi8_mask(v);
        __m512i l = lookup(v, top, lo), h = lookup(v, top, hi);
        l0 = _mm512_add_epi16(l0, _mm512_unpacklo_epi8(l, zero));
        l1 = _mm512_add_epi16(l1, _mm512_unpackhi_epi8(l, zero));
        h0 = _mm512_add_epi16(h0, _mm512_unpacklo_epi8(h, zero));
        h1 = _mm512_add_epi16(h1, _mm512_unpackhi_epi8(h, zero));
      }
      __m512i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
      widen<0>(l0, s0, s1);
      widen<8>(h0, s0, s1);
      widen<0>(l1, s2, s3);
      widen<8>(h1, s2, s3);
      uint32_t *to = sums + (g * chunks + static_cast<size_t>(c)) * 64;
      _mm512_storeu_si512(to, s0);
      _mm512_storeu_si512(to + 16, s1);
      _mm512_storeu_si512(to + 32, s2);
      _mm512_storeu_si512(to + 48, s3);
    }
  }
}
#endif

// Column sums of values `from`..end-1 (of pixels from / 3 on, of `channels`
// bytes, the first three RGB) over the rows, one at a time: the last few of
// a row, or all of them without AVX-512.
void columns(const unsigned char *const *rows, int count, int channels, size_t from,
             size_t end, uint32_t *sums) {
  const uint16_t *linear = srgbtolinear16;
  size_t c = static_cast<size_t>(channels);
  for (int j = 0; j < count; j++) {
    const unsigned char *row = rows[j];
    for (size_t i = from; i < end; i++) {
      uint32_t v = linear[row[i / 3 * c + i % 3]];
      sums[i] = j ? sums[i] + v : v;
    }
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

bool reducewide() {
#ifdef TY_HAVE_WIDEREDUCE
  return haswide();
#else
  return false;
#endif
}

void reducergbdown(const unsigned char *const *rows, int count, size_t width, int channels,
                   int k, uint32_t *sums, unsigned char *out) {
  size_t kk = static_cast<size_t>(k), values = 3 * width, done = 0;
#ifdef TY_HAVE_WIDEREDUCE
  if (haswide()) {
    size_t groups = channels == 4 ? width / 64 : values / 64;
    if (channels == 4)
      columnswide<4>(rows, count, groups, sums), done = 192 * groups;
    else
      columnswide<3>(rows, count, groups, sums), done = 64 * groups;
  }
#endif
  // One sample at a time, columns cost more than pixels do.
  if (!done && channels == 3) {
    reducerowsrgb(rows, count, width, 3, k, 0, sums, out);
    return;
  }
  columns(rows, count, channels, done, values, sums);
  switch (k) {
    case 2: across<2>(sums, width, kk); break;
    case 3: across<3>(sums, width, kk); break;
    case 4: across<4>(sums, width, kk); break;
    default: across(sums, width, kk); break;
  }
  blockmeans(sums, width, k, count, out);
}

}  // namespace ty::image
