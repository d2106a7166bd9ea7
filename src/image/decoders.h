// The built-in decoders and the plugins, as the loader chooses among them.
#pragma once
#include <cstddef>
#include <cstdio>

#include "image/decoder.h"

namespace ty::image {

extern const tyimage_decoder jpegdecoder;
extern const tyimage_decoder pngdecoder;
extern const tyimage_decoder gifdecoder;
extern const tyimage_decoder webpdecoder;
extern const tyimage_decoder pnmdecoder;

// Pictures above this many pixels are refused before any memory is taken.
constexpr long long kMaxPixels = 1LL << 26;
inline bool toolarge(long long width, long long height) {
  return width < 1 || height < 1 || width * height > kMaxPixels;
}

// toolarge, and when it holds the message that says so.
inline bool refusesize(long long width, long long height, char *error, size_t errorsize) {
  if (!toolarge(width, height)) return false;
  std::snprintf(error, errorsize, "picture too large (%lld x %lld)", width, height);
  return true;
}

// Fills `frame` with a picture of width x height grey bytes, row after row,
// shown for `delay` seconds (0 for a still).
inline void setframe(tyimage_frame *frame, int width, int height, const unsigned char *pixels,
                     double delay = 0) {
  *frame = {.width = width, .height = height, .stride = width, .pixels = pixels, .delay = delay};
}

// Which decoder a file's first bytes call for.
enum class Kind { jpeg, png, gif, webp, pnm, video, stream, library, unknown };
Kind probe(const unsigned char *data, size_t size);

// The decoder of a plugin module ("vips" or "ffmpeg"), loaded on first use
// from the directory of this library. Null with a message when it is missing.
const tyimage_decoder *plugin(const char *name, char *error, size_t errorsize);

}  // namespace ty::image
