// Turning a picture as its EXIF orientation says, a strip of decoded rows at a
// time, straight into the picture as shown.
#pragma once
#include <cstddef>

namespace ty::image {

// A decoded picture of `width` x `height` pixels of `channels` bytes (1 or 3)
// shown in `orientation` (1 to 8, as EXIF numbers them): 5 to 8 swap the axes.
struct Turn {
  int orientation, width, height, channels;
  int shownwidth() const { return orientation >= 5 ? height : width; }
  int shownheight() const { return orientation >= 5 ? width : height; }
};

// The decoded rows `first` to `first + count - 1`, held in `rows` one after
// another (`width * channels` bytes each), written where they show in `out`
// (shownwidth() * channels bytes a row).
void placerows(const Turn &turn, const unsigned char *rows, int first, int count,
               unsigned char *out);

}  // namespace ty::image
