// Undoing PNG row filters in place, for the direct 8-bit PNG path.
#pragma once
#include <cstddef>

namespace ty::image {

// `data` holds `height` rows, each a filter byte followed by `rowbytes`
// bytes of `bpp`-byte pixels (1 to 4: eight-bit grey, grey and alpha, RGB
// or RGBA, the only kinds the direct path takes), with at least 16 readable
// bytes after the last row; when `above`, the restored row above the first
// lies in place before it (at data - rowbytes - 1, with its filter byte),
// else the first is the picture's top. Each row is restored in place, then
// `row(y, pixels)` is called, so a caller can use a row while it is still in
// cache. False on an unknown filter byte.
template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, bool above,
                  Row &&row);

// One row: `cur` (after its filter byte) restored using `prev` (the
// restored row above, or null for the first row). False on a bad filter.
bool unfilterrow(int filter, unsigned char *cur, const unsigned char *prev, size_t rowbytes,
                 int bpp);

// Clears the upper halves of the wide registers where the processor has
// them: SSE instructions without the VEX encoding, as these loops are, run
// several times as slowly while those halves hold data, which other code (the
// inflater's wide loops) may leave behind. Nothing where the C library cannot
// tell the processor's features.
void cleanupper();

// The rows restored together by unfilterband.
constexpr size_t kBandRows = 4;

// When the `rows` (at least kBandRows) rows from `first` (after its filter
// byte, rows `stride` bytes apart, the restored row above them in place)
// start with kBandRows Paeth rows, restores those together and returns how
// many; else 0.
int unfilterband(unsigned char *first, size_t stride, size_t rowbytes, size_t rows, int bpp);

template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, bool above,
                  Row &&row) {
  cleanupper();
  size_t stride = rowbytes + 1;
  const unsigned char *prev = above ? data - stride + 1 : nullptr;
  for (size_t y = 0; y < height;) {
    unsigned char *line = data + y * stride;
    int done = prev ? unfilterband(line + 1, stride, rowbytes, height - y, bpp) : 0;
    if (!done && !unfilterrow(line[0], line + 1, prev, rowbytes, bpp)) return false;
    for (int j = 0; j < (done ? done : 1); j++, y++) {
      row(y, data + y * stride + 1);
      prev = data + y * stride + 1;
    }
  }
  return true;
}

}  // namespace ty::image
