// Undoing PNG row filters in place, for the direct 8-bit PNG path.
#pragma once
#include <cstddef>

namespace ty::image {

// `data` holds `height` rows, each a filter byte followed by `rowbytes`
// bytes of `bpp`-byte pixels (1 to 4: eight-bit grey, grey and alpha, RGB
// or RGBA, the only kinds the direct path takes), with at least 16 readable
// bytes after the last row. Each row is restored in place, then
// `row(y, pixels)` is called, so a caller can use a row while it is still in
// cache. False on an unknown filter byte.
template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, Row &&row);

// One row: `cur` (after its filter byte) restored using `prev` (the
// restored row above, or null for the first row). False on a bad filter.
bool unfilterrow(int filter, unsigned char *cur, const unsigned char *prev, size_t rowbytes,
                 int bpp);

// The rows restored together by unfilterband.
constexpr size_t kBandRows = 4;

// When the `rows` (at least kBandRows) rows from `first` (after its filter
// byte, rows `stride` bytes apart, the restored row above them in place)
// start with kBandRows Paeth rows, restores those together and returns how
// many; else 0.
int unfilterband(unsigned char *first, size_t stride, size_t rowbytes, size_t rows, int bpp);

template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, Row &&row) {
  const unsigned char *prev = nullptr;
  size_t stride = rowbytes + 1;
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
