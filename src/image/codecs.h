// The codec libraries of the built-in decoders, opened on first need rather
// than at load: a process that reads one PNG loads no JPEG, GIF or WebP code.
#pragma once
#include <cstddef>

#include "image/plugin.h"

namespace ty::image::codecs {

// The libraries, by what they read.
enum library { jpeg, exif, spng, deflate, webpdemux, gif, lcms, kLibraries };

// Opens what a built-in decoder reads with (none for a decoder of its own, or a
// plugin's); false with the cause ("libjpeg.so.62 cannot be loaded (...)").
// After it, the decoder's calls reach the library.
bool ready(const tyimage_decoder *decoder, char *cause, size_t causesize);

// Opens one library; false with the cause.
bool open(library lib, char *cause, size_t causesize);

// True when the library is open in this process.
bool isopen(library lib);

}  // namespace ty::image::codecs
