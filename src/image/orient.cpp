// Turning decoded rows into the picture as shown: rows that stay rows are
// copied (mirrored where the orientation says), rows that become columns go
// over in tiles of 16 x 16 grey pixels transposed in SSE2 registers.
#include "image/orient.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ty::image {
namespace {

// Rows 0..15 of a tile (16 bytes each) into its columns 0..15.
inline void transpose16(__m128i v[16]) {
  __m128i a[16], b[16];
  // a[8h + k]: 16-bit unit j holds column 8h + j of rows 2k and 2k + 1.
  for (int k = 0; k < 8; k++) {
    a[k] = _mm_unpacklo_epi8(v[2 * k], v[2 * k + 1]);
    a[8 + k] = _mm_unpackhi_epi8(v[2 * k], v[2 * k + 1]);
  }
  // b[4q + m]: 32-bit unit j holds column 4q + j of rows 4m to 4m + 3.
  for (int h = 0; h < 2; h++)
    for (int m = 0; m < 4; m++) {
      b[8 * h + m] = _mm_unpacklo_epi16(a[8 * h + 2 * m], a[8 * h + 2 * m + 1]);
      b[8 * h + 4 + m] = _mm_unpackhi_epi16(a[8 * h + 2 * m], a[8 * h + 2 * m + 1]);
    }
  // a[4q + 2e + p]: 64-bit unit j holds column 4q + 2e + j of rows 8p to 8p + 7.
  for (int q = 0; q < 4; q++)
    for (int p = 0; p < 2; p++) {
      a[4 * q + p] = _mm_unpacklo_epi32(b[4 * q + 2 * p], b[4 * q + 2 * p + 1]);
      a[4 * q + 2 + p] = _mm_unpackhi_epi32(b[4 * q + 2 * p], b[4 * q + 2 * p + 1]);
    }
  for (int q = 0; q < 4; q++)
    for (int e = 0; e < 2; e++) {
      v[4 * q + 2 * e] = _mm_unpacklo_epi64(a[4 * q + 2 * e], a[4 * q + 2 * e + 1]);
      v[4 * q + 2 * e + 1] = _mm_unpackhi_epi64(a[4 * q + 2 * e], a[4 * q + 2 * e + 1]);
    }
}

// The 16 bytes of a register in the opposite order.
inline __m128i reversed(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  return _mm_or_si128(_mm_srli_epi16(v, 8), _mm_slli_epi16(v, 8));
}

// Orientations 1 to 4: decoded row y is shown row y (1, 2) or height - 1 - y
// (3, 4), mirrored for 2 and 3.
template <int N>
void alongrows(const Turn &t, const unsigned char *rows, int first, int count,
               unsigned char *out) {
  size_t bytes = static_cast<size_t>(t.width) * N;
  bool up = t.orientation == 3 || t.orientation == 4;
  bool mirror = t.orientation == 2 || t.orientation == 3;
  for (int r = 0; r < count; r++) {
    int y = first + r;
    const unsigned char *from = rows + r * bytes;
    unsigned char *to = out + static_cast<size_t>(up ? t.height - 1 - y : y) * bytes;
    if (!mirror) {
      std::memcpy(to, from, bytes);
      continue;
    }
    int x = N == 3 ? t.width : 0;
    if constexpr (N == 1)
      for (; x + 16 <= t.width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + t.width - 16 - x),
                         reversed(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x))));
    for (; x < t.width; x++) std::memcpy(to + (t.width - 1 - x) * N, from + x * N, N);
    if constexpr (N == 3) {
      // Shown from the left, as four bytes a pixel where the fourth is
      // written over next (not the row's last pixel, nor from the decoded
      // row's last pixel, whose fourth byte lies beyond it).
      int last = t.width - 1;
      std::memcpy(to, from + last * N, N);
      for (int j = 1; j < last; j++) {
        uint32_t v;
        std::memcpy(&v, from + (last - j) * N, 4);
        std::memcpy(to + j * N, &v, 4);
      }
      if (last > 0) std::memcpy(to + last * N, from, N);
    }
  }
}

// Orientations 5 to 8: decoded pixel (x, y) is shown in row x (5, 6) or
// width - 1 - x (7, 8), at column y (5, 8) or height - 1 - y (6, 7).
template <int N>
void acrossrows(const Turn &t, const unsigned char *rows, int first, int count,
                unsigned char *out) {
  size_t bytes = static_cast<size_t>(t.width) * N, stride = static_cast<size_t>(t.height) * N;
  bool down = t.orientation == 5 || t.orientation == 6;
  bool right = t.orientation == 5 || t.orientation == 8;
  auto shownrow = [&](int x) { return out + static_cast<size_t>(down ? x : t.width - 1 - x) * stride; };
  // Tiles of 16 rows side by side, so that each shown row gets whole cache
  // lines at once; rows beyond the last whole tile go one by one.
  int x = 0, tiled = N == 1 ? count / 16 * 16 : 0;
  if constexpr (N == 1) {
    for (; tiled && x + 16 <= t.width; x += 16)
      for (int r0 = 0; r0 < tiled; r0 += 16) {
        __m128i v[16];
        // The tile's rows in the order their columns are shown.
        for (int r = 0; r < 16; r++)
          v[r] = _mm_loadu_si128(
              reinterpret_cast<const __m128i *>(rows + (r0 + (right ? r : 15 - r)) * bytes + x));
        transpose16(v);
        size_t column = static_cast<size_t>(right ? first + r0 : t.height - 16 - first - r0);
        for (int i = 0; i < 16; i++)
          _mm_storeu_si128(reinterpret_cast<__m128i *>(shownrow(x + i) + column), v[i]);
      }
    // The columns right of the last whole tile, for the tiled rows.
    for (int c = x; tiled && c < t.width; c++) {
      unsigned char *to = shownrow(c);
      for (int r = 0; r < tiled; r++) {
        int y = first + r;
        to[right ? y : t.height - 1 - y] = rows[r * bytes + static_cast<size_t>(c)];
      }
    }
  }
  if (tiled) {
    rows += tiled * bytes;
    first += tiled;
    count -= tiled;
    x = 0;
  }
  if (count == 0) return;  // every row went in tiles
  // Each shown row gets the rows' pixels of its column, one after another,
  // from its left; in colour a pixel goes over as four bytes where the fourth
  // lands on the next pixel's place, written after it (not the row's last
  // pixel, nor from the decoded rows' last column, where a fourth byte would
  // lie beyond the rows).
  size_t start = static_cast<size_t>(right ? first : t.height - first - count) * N;
  for (; x < t.width; x++) {
    unsigned char *to = shownrow(x) + start;
    const unsigned char *from = rows + static_cast<size_t>(x) * N;
    ptrdiff_t step = static_cast<ptrdiff_t>(bytes);
    if (!right) {
      from += (count - 1) * bytes;
      step = -step;
    }
    int r = 0;
    if (N == 3 && x + 1 < t.width)
      for (; r + 1 < count; r++, to += N, from += step) {
        uint32_t v;
        std::memcpy(&v, from, 4);
        std::memcpy(to, &v, 4);
      }
    for (; r < count; r++, to += N, from += step)
      for (int i = 0; i < N; i++) to[i] = from[i];
  }
}

}  // namespace

void placerows(const Turn &t, const unsigned char *rows, int first, int count,
               unsigned char *out) {
  bool across = t.orientation >= 5;
  if (t.channels == 3)
    (across ? acrossrows<3> : alongrows<3>)(t, rows, first, count, out);
  else
    (across ? acrossrows<1> : alongrows<1>)(t, rows, first, count, out);
}

}  // namespace ty::image
