// The decoder interface, for the built-in decoders and the plugins alike: the
// record a decoder fills (the one entry point of a plugin returns it), what
// it is given and reports, and the size check every decoder makes.
#pragma once
#include <cstddef>
#include <cstdio>

#include "tyimage.h"

extern "C" {

// What a decoder reads: the whole file in memory, or (for a stream such as
// standard input) the bytes already read followed by the rest of a file
// descriptor. `filename` is for path-based decoders; it is null when the
// picture exists only in memory, and "-" for standard input. A video file
// that a path-based decoder reads is not read whole: `data` then holds its
// first bytes only.
typedef struct tyimage_input {
  const char *filename;
  const unsigned char *data; // whole file, or the bytes already read from fd
  size_t size;
  int fd;                    // -1 when data holds the whole file
  const tyimage_options *options;
} tyimage_input;

// What open reports about the picture. The loader zeroes the record before
// open, except `canseek`.
typedef struct tyimage_info {
  int width, height; // as shown (after orientation), before any reduced decode
  int animated;      // more than one frame, or a video
  int video;         // a video: frames on a time line (not an animated picture)
  int canseek;       // 1 on entry when the record has `seek`; a decoder clears it
                     // when this source cannot seek (a stream, say)
} tyimage_info;

// Bytes that start every file of a format: `length` bytes at `offset` (they
// may hold zeros), and when `length2` is not 0 also `length2` bytes at
// `offset2`; when `then` is not null, one of its characters must follow the
// first run.
typedef struct tyimage_signature {
  unsigned offset, length;
  const char *bytes;
  unsigned offset2, length2;
  const char *bytes2;
  const char *then;
} tyimage_signature;

// The version of this record; the loader refuses a plugin whose record
// carries another.
#define TYIMAGE_DECODER_VERSION 2

// Operations of one decoder. Messages written into `error` give the cause
// only; the caller adds the file name.
typedef struct tyimage_decoder {
  unsigned version;  // TYIMAGE_DECODER_VERSION
  const char *name;  // format name for users: "JPEG", "PNG", ...
  // Usual file name extensions, space-separated ("jpg jpeg"), or "".
  const char *extensions;
  // The starts of its files, the list ended by an entry of length 0. A
  // plugin leaves it null: the loader hands it what it knows by other tables.
  const tyimage_signature *signatures;
  void *(*open)(const tyimage_input *input, tyimage_info *info, char *error,
                size_t errorsize);
  // 1 with a frame, 0 at the end, -1 with a message. 1 with a message is a
  // frame with a warning: part of it did not decode. The frame's channels
  // are 1 on entry; a decoder asked for colour (options->colour) sets 3
  // when it gives one.
  int (*read)(void *state, tyimage_frame *frame, char *error, size_t errorsize);
  // Restart near `seconds`; 0 when this source cannot. Null for a decoder of
  // still pictures.
  int (*seek)(void *state, double seconds);
  void (*close)(void *state);
} tyimage_decoder;

// The entry point a plugin exports: its decoder record, or null when the
// plugin cannot work (for example a library it needs failed to start). None
// of a plugin's functions lets a C++ exception out.
typedef const tyimage_decoder *(*tyimage_plugin_entry)(void);
#define TYIMAGE_PLUGIN_ENTRY "tyimage_plugin"
}

namespace ty::image {

// Pictures above this many pixels are refused before any memory is taken.
constexpr long long kMaxPixels = 1LL << 26;
inline bool toolarge(long long width, long long height) {
  return width < 1 || height < 1 || width * height > kMaxPixels;
}

// toolarge, and when it holds the message that says so.
inline bool refusesize(long long width, long long height, char *error, size_t errorsize) {
  if (!toolarge(width, height)) return false;
  if (errorsize) std::snprintf(error, errorsize, "picture too large (%lld x %lld)", width, height);
  return true;
}

// Fills `frame` with a picture of width x height pixels of `channels` bytes
// (1 grey, 3 red, green, blue), row after row, shown for `delay` seconds (0
// for a still), its pixels of the given width / height (0: square).
inline void setframe(tyimage_frame *frame, int width, int height, const unsigned char *pixels,
                     double delay = 0, int channels = 1, double pixelaspect = 0) {
  *frame = {.width = width, .height = height, .stride = width * channels, .pixels = pixels,
            .delay = delay, .channels = channels, .pixelaspect = pixelaspect};
}

// A signature from string literals, their lengths taken from the literals
// themselves (so zeros inside count): `bytes` at `at`, then optionally
// `bytes2` at `at2`.
template <size_t N>
constexpr tyimage_signature signature(const char (&bytes)[N], unsigned at = 0) {
  return {.offset = at, .length = N - 1, .bytes = bytes, .offset2 = 0, .length2 = 0,
          .bytes2 = nullptr, .then = nullptr};
}
template <size_t N, size_t M>
constexpr tyimage_signature signature(const char (&bytes)[N], unsigned at, const char (&bytes2)[M],
                                      unsigned at2) {
  return {.offset = at, .length = N - 1, .bytes = bytes, .offset2 = at2, .length2 = M - 1,
          .bytes2 = bytes2, .then = nullptr};
}
// The same followed by one of the characters of `then`.
template <size_t N>
constexpr tyimage_signature signature(const char (&bytes)[N], const char *then) {
  return {.offset = 0, .length = N - 1, .bytes = bytes, .offset2 = 0, .length2 = 0,
          .bytes2 = nullptr, .then = then};
}
// The entry that ends a list of signatures.
constexpr tyimage_signature kEndOfSignatures = {};

}  // namespace ty::image
