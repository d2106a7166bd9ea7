// Block averaging in linear light for decoders that shrink as they go.
#include "image/reduce.h"

#include <algorithm>
#include <cstring>

#include "image/tone.h"

namespace ty::image {

Luma::Luma(uint32_t backgroundlinear) : background(backgroundlinear) {
  // The same weights as greyof, so a block of one colour keeps its grey.
  for (int v = 0; v < 256; v++) {
    uint32_t l = srgbtolinear16[v];
    // The three weights add up to 65536, so white sums to 65536 * 65535, which still fits in 32
    // bits, and shifting right by 16 gives back 65535.
    r[v] = 13933u * l;
    g[v] = 46871u * l;
    b[v] = 4732u * l;
    grey[v] = l;
  }
}

namespace {

// Linear luminance 0..65535 of one pixel.
template <int Channels>
inline uint32_t lum(const Luma &t, const unsigned char *p) {
  if constexpr (Channels == 1) {
    return t.grey[p[0]];
  } else if constexpr (Channels == 2) {
    uint32_t a = p[1];
    return (t.grey[p[0]] * a + t.background * (255 - a) + 127) / 255;
  } else {
    uint32_t y = (t.r[p[0]] + t.g[p[1]] + t.b[p[2]]) >> 16;
    if constexpr (Channels == 4) {
      uint32_t a = p[3];
      // At full alpha the formula would return y unchanged, so opaque pixels skip the division.
      if (a != 255) y = (y * a + t.background * (255 - a) + 127) / 255;
    }
    return y;
  }
}

template <int Channels>
void addrow(const unsigned char *row, size_t width, size_t k, const Luma &t, uint32_t *sums) {
  size_t full = width / k, x = 0;
  for (size_t d = 0; d < full; d++) {
    uint32_t s = 0;
    for (size_t i = 0; i < k; i++, x++) s += lum<Channels>(t, row + x * Channels);
    sums[d] += s;
  }
  uint32_t s = 0;
  for (; x < width; x++) s += lum<Channels>(t, row + x * Channels);
  // Without a partial block, sums has only `full` entries and this one would lie past the end.
  if (width % k) sums[full] += s;
}

// Linear light 0..65535 of the three channels of one pixel added to r, g, b.
template <int Channels>
inline void addrgb(const uint16_t *linear, const unsigned char *p, uint32_t background,
                   uint32_t &r, uint32_t &g, uint32_t &b) {
  if (Channels == 4 && p[3] != 255) {
    r += linearover(p[0], p[3], background);
    g += linearover(p[1], p[3], background);
    b += linearover(p[2], p[3], background);
  } else {
    r += linear[p[0]];
    g += linear[p[1]];
    b += linear[p[2]];
  }
}

// K is k when it is known here (the small factors, whose loops would cost
// more than their sums), else 0.
template <int Channels, size_t K = 0>
void addrowrgb(const unsigned char *row, size_t width, size_t k, uint32_t background,
               uint32_t *sums) {
  const uint16_t *linear = srgbtolinear16;
  if (K) k = K;
  size_t full = width / k, x = 0;
  for (size_t d = 0; d < full; d++) {
    uint32_t r = 0, g = 0, b = 0;
    for (size_t i = 0; i < k; i++, x++)
      addrgb<Channels>(linear, row + x * Channels, background, r, g, b);
    sums[3 * d] += r;
    sums[3 * d + 1] += g;
    sums[3 * d + 2] += b;
  }
  uint32_t r = 0, g = 0, b = 0;
  for (; x < width; x++) addrgb<Channels>(linear, row + x * Channels, background, r, g, b);
  if (width % k) {
    sums[3 * full] += r;
    sums[3 * full + 1] += g;
    sums[3 * full + 2] += b;
  }
}

}  // namespace

void reducerowsrgb(const unsigned char *const *rows, int count, size_t width, int channels, int k,
                   uint32_t background, uint32_t *sums, unsigned char *out) {
  size_t kk = static_cast<size_t>(k), n = reduced(width, k);
  std::fill_n(sums, 3 * n, 0u);
  auto add = channels == 4 ? addrowrgb<4>
             : k == 2       ? addrowrgb<3, 2>
             : k == 3       ? addrowrgb<3, 3>
             : k == 4       ? addrowrgb<3, 4>
                            : addrowrgb<3>;
  for (int j = 0; j < count; j++) add(rows[j], width, kk, background, sums);
  blockmeans(sums, width, k, count, out);
}

void blockmeans(const uint32_t *sums, size_t width, int k, int count, unsigned char *out) {
  // The rounded mean (s + p / 2) / p of each sum s of p pixels, through
  // the reciprocal: for whole s and p up to 2^16, (s + p / 2 + 0.5) / p
  // lies at least 2^-17 from the next whole number above and within 2^-21
  // of its double product, so the product's floor is the quotient.
  // Whole blocks first, then the partial one at the far edge.
  // A power of two (a video frame's 4 x 8 blocks) divides by a shift.
  auto means = [&](size_t from, size_t to, uint32_t pixels) {
    if ((pixels & (pixels - 1)) == 0) {
      int shift = __builtin_ctz(pixels);
      uint32_t half = pixels / 2;
      for (size_t i = from; i < to; i++) out[i] = linear16tosrgb[(sums[i] + half) >> shift];
      return;
    }
    double inverse = 1.0 / pixels, half = pixels / 2 + 0.5;
    for (size_t i = from; i < to; i++)
      out[i] = linear16tosrgb[static_cast<uint32_t>((sums[i] + half) * inverse)];
  };
  size_t kk = static_cast<size_t>(k), n = reduced(width, k), full = width / kk;
  means(0, 3 * full, static_cast<uint32_t>(kk * static_cast<size_t>(count)));
  if (full < n)
    means(3 * full, 3 * n, static_cast<uint32_t>((width % kk) * static_cast<size_t>(count)));
}

void colourrow(const unsigned char *p, unsigned char *out, size_t n, int channels,
               uint32_t background) {
  if (channels == 3) {
    std::memcpy(out, p, 3 * n);
    return;
  }
  for (size_t i = 0; i < n; i++, p += 4, out += 3) {
    if (p[3] == 255)
      std::memcpy(out, p, 3);
    else
      colourover(p, p[3], background, out);
  }
}

void reducerows(const unsigned char *const *rows, int count, size_t width, int channels, int k,
                const Luma &luma, uint32_t *sums, unsigned char *out) {
  size_t kk = static_cast<size_t>(k), n = reduced(width, k);
  // At most 256 x 256 pixels of 65535 per block: the sums fit in 32 bits.
  std::fill_n(sums, n, 0u);
  for (int j = 0; j < count; j++) {
    switch (channels) {
      case 1: addrow<1>(rows[j], width, kk, luma, sums); break;
      case 2: addrow<2>(rows[j], width, kk, luma, sums); break;
      case 3: addrow<3>(rows[j], width, kk, luma, sums); break;
      default: addrow<4>(rows[j], width, kk, luma, sums); break;
    }
  }
  for (size_t d = 0; d < n; d++) {
    // The last block may be narrower: width 10 with k = 4 leaves 2 columns for d = 2. Likewise
    // count may be below k at the bottom edge, but must be at least 1 for the division.
    uint32_t cols = static_cast<uint32_t>(std::min(kk, width - d * kk));
    uint64_t pixels = uint64_t{cols} * static_cast<uint32_t>(count);
    out[d] = linear16tosrgb[(sums[d] + pixels / 2) / pixels];
  }
}

void greyrow(const unsigned char *p, unsigned char *out, size_t n, int channels,
             uint32_t background) {
  if (channels == 1) {
    std::memcpy(out, p, n);
  } else if (channels == 3) {
    for (size_t i = 0; i < n; i++, p += 3) out[i] = greyof(p[0], p[1], p[2]);
  } else if (channels == 2) {
    for (size_t i = 0; i < n; i++, p += 2)
      out[i] = p[1] == 255 ? p[0] : greyover(p[0], p[0], p[0], p[1], background);
  } else {
    for (size_t i = 0; i < n; i++, p += 4)
      out[i] = p[3] == 255 ? greyof(p[0], p[1], p[2]) : greyover(p[0], p[1], p[2], p[3], background);
  }
}

}  // namespace ty::image
