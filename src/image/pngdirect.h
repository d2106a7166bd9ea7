// The direct PNG path: eight-bit pictures inflated in one call by libdeflate
// and unfiltered here, several times as fast as libspng.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <spng.h>

#include "image/pngchunks.h"
#include "image/profile.h"

namespace ty::image {

// Channels of the stored rows (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA)
// when the direct path takes the picture, else 0. It takes eight-bit
// pictures of those kinds that are not interlaced, have no tRNS chunk and
// keep all their picture data (the file is not cut).
int directchannels(const spng_ihdr &ihdr, bool transparent, const PngChunks &chunks);

// The picture the direct path made, grey or RGB: `pixels` points into one of
// the two buffers, rows `stride` bytes apart.
struct DirectPicture {
  std::unique_ptr<unsigned char, void (*)(void *)> full{nullptr, std::free};
  std::vector<unsigned char> reduced;
  const unsigned char *pixels = nullptr;
  int width = 0, height = 0, channels = 1, stride = 0;
};

// Decodes a picture that directchannels took, shrunk by `k` (see
// reduction), its samples converted to sRGB by `convert` first when it is
// not null, alpha composited onto the linear background 0..65535; in
// colour (RGB) when `colour` is set and the picture has it. False when
// anything is amiss (bad data, a bad filter, no memory): libspng then
// decodes the picture and reports what is wrong.
bool decodedirect(const PngChunks &chunks, size_t width, size_t height, int channels, int k,
                  uint32_t background, bool colour, const Tosrgb *convert, DirectPicture &out);

}  // namespace ty::image
