// Rows of 8-bit samples made grey (or kept in colour) as a picture decodes,
// at full size or shrunk by a whole factor: each k x k block of source
// pixels becomes one pixel, averaged in linear light (each channel on its
// own in colour), so a large picture shown small is never held full size.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ty::image {

// The largest whole factor, up to kMaxReduction, that keeps a width x height
// picture at least minwidth x minheight (1 when either minimum is 0).
constexpr size_t kMaxReduction = 256;
inline int reduction(size_t width, size_t height, int minwidth, int minheight) {
  if (minwidth <= 0 || minheight <= 0) return 1;
  size_t k = std::min(width / static_cast<size_t>(minwidth),
                      height / static_cast<size_t>(minheight));
  return static_cast<int>(std::clamp<size_t>(k, 1, kMaxReduction));
}

// Size of one axis reduced by k: blocks at the far edge may be partial.
inline size_t reduced(size_t size, int k) {
  return (size + static_cast<size_t>(k) - 1) / static_cast<size_t>(k);
}

// Linear luminance of 8-bit samples as 0..65535, per channel, with the
// colour weights folded in, and the background that alpha composites onto.
struct Luma {
  uint32_t r[256], g[256], b[256];  // weighted linear light << 16
  uint32_t grey[256];               // linear light of a grey sample
  uint32_t background;              // linear 0..65535
  explicit Luma(uint32_t backgroundlinear);
};

// One output row: `count` source rows (rows[0..count-1], each `width` pixels
// of `channels` 8-bit samples: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) averaged
// in k x k blocks into reduced(width, k) sRGB-encoded grey bytes at `out`,
// using as many sums of scratch (so threads need not allocate).
void reducerows(const unsigned char *const *rows, int count, size_t width, int channels, int k,
                const Luma &luma, uint32_t *sums, unsigned char *out);

// One row of `width` pixels of `channels` 8-bit samples (as for
// reducerows) made into as many sRGB-encoded grey bytes at `out`, alpha
// composited onto the linear background 0..65535.
void greyrow(const unsigned char *row, unsigned char *out, size_t width, int channels,
             uint32_t background);

// The colour counterparts: rows of `channels` 3 (RGB) or 4 (RGBA) samples
// averaged in k x k blocks channel by channel into reduced(width, k) RGB
// pixels (3 bytes each) at `out`, with 3 * reduced(width, k) sums of scratch;
// alpha composited per channel onto the linear background 0..65535.
void reducerowsrgb(const unsigned char *const *rows, int count, size_t width, int channels, int k,
                   uint32_t background, uint32_t *sums, unsigned char *out);

// The same for RGB rows (`channels` 3, nothing to composite; or 4, RGB and
// a byte that is not read), adding each column down first: 3 * width sums
// of scratch. The results are reducerowsrgb's exactly. With AVX-512 (VBMI)
// it takes about a third of the time; without, RGB takes reducerowsrgb's
// time and the rows of four bytes a pixel more.
void reducergbdown(const unsigned char *const *rows, int count, size_t width, int channels,
                   int k, uint32_t *sums, unsigned char *out);
// Whether reducergbdown is the wide one here.
bool reducewide();

// The sRGB bytes of the means of reduced(width, k) RGB block sums (3 values
// each), each block of k columns (fewer at the far edge) by `count` rows.
void blockmeans(const uint32_t *sums, size_t width, int k, int count, unsigned char *out);

// One row of RGB or RGBA pixels made RGB at `out`, as reducerowsrgb composites.
void colourrow(const unsigned char *row, unsigned char *out, size_t width, int channels,
               uint32_t background);

}  // namespace ty::image
