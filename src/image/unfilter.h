// Undoing PNG row filters in place, for the direct 8-bit PNG path.
#pragma once
#include <cstddef>

namespace ty::image {

// `data` holds `height` rows, each a filter byte followed by `rowbytes`
// bytes of `bpp`-byte pixels, with at least 16 readable bytes after the last
// row. Each row is restored in place, then `row(y, pixels)` is called, so a
// caller can use a row while it is still in cache. False on an unknown
// filter byte.
template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, Row &&row);

// One row: `cur` (after its filter byte) restored using `prev` (the
// restored row above, or null for the first row). False on a bad filter.
bool unfilterrow(int filter, unsigned char *cur, const unsigned char *prev, size_t rowbytes,
                 int bpp);

template <class Row>
bool unfilterrows(unsigned char *data, size_t rowbytes, size_t height, int bpp, Row &&row) {
  const unsigned char *prev = nullptr;
  for (size_t y = 0; y < height; y++) {
    unsigned char *line = data + y * (rowbytes + 1);
    if (!unfilterrow(line[0], line + 1, prev, rowbytes, bpp)) return false;
    row(y, line + 1);
    prev = line + 1;
  }
  return true;
}

}  // namespace ty::image
