// The loader's list of formats: the built-in decoders, the formats only the
// plugins read, the probe that tells them apart by their first bytes, and
// the loading of the plugins.
#pragma once
#include <cstddef>

#include "image/plugin.h"

namespace ty::image {

extern const tyimage_decoder jpegdecoder;
extern const tyimage_decoder pngdecoder;
extern const tyimage_decoder gifdecoder;
extern const tyimage_decoder webpdecoder;
extern const tyimage_decoder pnmdecoder;

// A format that only a plugin reads.
struct Otherformat {
  const char *name;        // for messages: "TIFF", "JPEG 2000", "Matroska", ...
  const char *extensions;  // as in the decoder record
  const tyimage_signature *signatures;
  const char *plugin;      // the plugin that reads it: "vips" or "ffmpeg"
  bool stream;             // on a pipe it is read as it comes, not whole
};

// What the first bytes of a file call for: a built-in decoder, or a format
// a plugin reads, or (both null) a format not known here, which the vips
// plugin may still read.
struct Probe {
  const tyimage_decoder *decoder;
  const Otherformat *format;
};
Probe probe(const unsigned char *data, size_t size);

// The bytes a probe looks at.
constexpr size_t kProbeBytes = 4096;

// Whether `data` starts with one of the signatures of a list.
bool matches(const tyimage_signature *signatures, const unsigned char *data, size_t size);

// The decoder of a plugin module ("vips" or "ffmpeg"), loaded on first use
// from the folder of this library. Null with a message when it is missing.
const tyimage_decoder *plugin(const char *name, char *error, size_t errorsize);

}  // namespace ty::image
