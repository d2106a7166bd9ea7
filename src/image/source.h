// The bytes of a picture as the loader holds them: read whole from a file, a
// pipe or a device (never more than kMaxBytes), the start of a stream or of a
// video whose decoder reads on, or the caller's memory.
#pragma once
#include <sys/stat.h>

#include <cstddef>

#include "image/plugin.h"

namespace ty::image {

// What may be read whole: the largest picture allowed stored plainly (16-bit
// RGBA, 8 bytes a pixel, and a filter byte each, as PNG's rows have), and a
// sixteenth more for its container and metadata: 612 MB.
constexpr size_t kMaxBytes = static_cast<size_t>(kMaxPixels) * 9 / 16 * 17;

struct Source {
  const unsigned char *data = nullptr;
  size_t size = 0;
  int streamfd = -1;      // a stream its decoder goes on reading (kept open), or -1
  bool toolarge = false;  // a file above kMaxBytes: only its start is held, for a
                          // decoder that reads it by name
  unsigned char *owned = nullptr;  // the bytes read (malloc), or null

  Source() = default;
  Source(const Source &) = delete;
  Source &operator=(const Source &) = delete;
  ~Source();

  // Each reads into `owned`, or fails with the cause.
  bool readfile(const char *path, char *cause, size_t causesize);
  // A pipe or device: all of it, or (a format read as it comes) just its
  // start, the descriptor then kept in `streamfd`.
  bool readstream(int fd, char *cause, size_t causesize);
  // A regular file that fstat described as `st`: its size in bytes, unless
  // it is a video (only its start). A file that is shorter than that or
  // changes while it is read fails.
  bool readregular(int fd, const struct stat &st, char *cause, size_t causesize);
};

// "too large for a picture (more than 612 MB)".
void toolargecause(char *cause, size_t causesize);

}  // namespace ty::image
