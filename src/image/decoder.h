// The record every decoder fills, built-in or plugin: the one entry point
// of a plugin returns such a record.
#pragma once
#include <cstddef>

#include "tyimage.h"

extern "C" {

// What a decoder reads: the whole file in memory, or (for a stream such as
// standard input) the bytes already read followed by the rest of a file
// descriptor. `filename` is for path-based decoders; it is null when the
// picture exists only in memory, and "-" for standard input.
typedef struct tyimage_input {
  const char *filename;
  const unsigned char *data; // whole file, or the bytes already read from fd
  size_t size;
  int fd;                    // -1 when data holds the whole file
  const tyimage_options *options;
} tyimage_input;

// What open reports about the picture.
typedef struct tyimage_info {
  int width, height; // as shown (after orientation), before any reduced decode
  int animated;      // more than one frame, or a video
} tyimage_info;

// Operations of one decoder. Messages written into `error` give the cause
// only; the caller adds the file name.
typedef struct tyimage_decoder {
  const char *name; // format name for users: "JPEG", "PNG", ...
  void *(*open)(const tyimage_input *input, tyimage_info *info, char *error,
                size_t errorsize);
  // 1 with a frame, 0 at the end, -1 with a message.
  int (*read)(void *state, tyimage_frame *frame, char *error, size_t errorsize);
  // Restart near `seconds`; null or 0 when the source cannot seek.
  int (*seek)(void *state, double seconds);
  void (*close)(void *state);
} tyimage_decoder;

// The entry point a plugin exports: its decoder record, or null when the
// plugin cannot work (for example a library it needs failed to start).
typedef const tyimage_decoder *(*tyimage_plugin_entry)(void);
#define TYIMAGE_PLUGIN_ENTRY "tyimage_plugin"
}
