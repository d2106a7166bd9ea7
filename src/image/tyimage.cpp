// Opening a picture: read or map the file, choose its decoder (built in or a
// plugin) by its first bytes, and hand out frames.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "image/decoders.h"
#include "tyimage.h"

using namespace ty::image;

struct tyimage {
  std::string filename;
  const tyimage_decoder *decoder = nullptr;
  void *state = nullptr;
  tyimage_info info{};
  tyimage_options options{};
  // The file's bytes: mapped, or read into `buffer` (standard input).
  const unsigned char *data = nullptr;
  size_t size = 0;
  bool mapped = false;
  std::string buffer;
  double position = 0;
  std::string error;
  int streamfd = -1;  // a stream the decoder goes on reading (kept open), or -1
};

namespace {

constexpr size_t kProbeBytes = 4096;

void say(char *error, size_t errorsize, const char *filename, const char *cause) {
  if (errorsize) std::snprintf(error, errorsize, "%s: %s", filename, cause);
}

// Names a format the built-in decoders do not read, for messages.
const char *othername(const unsigned char *d, size_t n, Kind kind) {
  auto at = [&](size_t i, const char *m) {
    size_t k = std::strlen(m);
    return n >= i + k && std::memcmp(d + i, m, k) == 0;
  };
  if (kind == Kind::video || kind == Kind::stream) return "video";
  if (at(0, "II*") || at(0, "MM\0*")) return "TIFF";
  if (at(4, "ftyp")) return at(8, "avif") || at(8, "avis") ? "AVIF" : "HEIF";
  if (at(0, "\0\0\0\x0cjP") || at(0, "\xff\x4f\xff\x51")) return "JPEG 2000";
  if (at(0, "BM")) return "BMP";
  if (at(0, "<?xml") || at(0, "<svg")) return "SVG";
  return "this";
}

void closeimage(tyimage *im) {
  if (im->state) im->decoder->close(im->state);
  if (im->streamfd > 0) close(im->streamfd);
  if (im->mapped) munmap(const_cast<unsigned char *>(im->data), im->size);
  delete im;
}

// Reads all of a pipe or device, or just enough to tell a video stream by its
// start; the decoder then goes on reading the descriptor itself.
bool readstream(tyimage *im, int fd, bool *stream) {
  char chunk[65536];
  *stream = false;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    im->buffer.append(chunk, static_cast<size_t>(n));
    if (im->buffer.size() >= 9 && im->buffer.compare(0, 9, "YUV4MPEG2") == 0) {
      *stream = true;
      im->streamfd = fd;
      break;
    }
  }
  im->data = reinterpret_cast<const unsigned char *>(im->buffer.data());
  im->size = im->buffer.size();
  return true;
}

bool mapfile(tyimage *im, char *error, size_t errorsize) {
  int fd = open(im->filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(error, errorsize, im->filename.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && S_ISDIR(st.st_mode)) {
    say(error, errorsize, im->filename.c_str(), "is a directory");
    close(fd);
    return false;
  }
  if (ok && S_ISREG(st.st_mode) && st.st_size > 0) {
    void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      im->data = static_cast<const unsigned char *>(p);
      im->size = static_cast<size_t>(st.st_size);
      im->mapped = true;
      close(fd);
      return true;
    }
  }
  // Not mappable (a pipe, a device, an empty file): read it instead.
  bool stream = false;
  if (!readstream(im, fd, &stream)) {
    say(error, errorsize, im->filename.c_str(), std::strerror(errno));
    close(fd);
    return false;
  }
  if (!stream) close(fd);
  return true;
}

// Chooses the decoder by the first bytes and opens it; the image is closed on
// failure. `shown` names the source in messages.
tyimage *choose(tyimage *im, const char *shown, bool stdinput, char *error,
                size_t errorsize, bool memory = false) {
  if (im->size == 0) {
    say(error, errorsize, shown, "empty file");
    closeimage(im);
    return nullptr;
  }
  Kind kind = probe(im->data, im->size < kProbeBytes ? im->size : kProbeBytes);
  char cause[256] = "";
  switch (kind) {
    case Kind::jpeg: im->decoder = &jpegdecoder; break;
    case Kind::png: im->decoder = &pngdecoder; break;
    case Kind::gif: im->decoder = &gifdecoder; break;
    case Kind::webp: im->decoder = &webpdecoder; break;
    case Kind::pnm: im->decoder = &pnmdecoder; break;
    case Kind::video:
    case Kind::stream: im->decoder = plugin("ffmpeg", cause, sizeof cause); break;
    case Kind::library:
    case Kind::unknown: im->decoder = plugin("vips", cause, sizeof cause); break;
  }
  if (!im->decoder) {
    std::string why = std::string(othername(im->data, im->size, kind)) + " format needs " + cause;
    if (kind == Kind::unknown && !stdinput) {
      // Neither a known start nor the image library: perhaps a video that
      // FFmpeg recognises by its content.
      char more[256] = "";
      im->decoder = plugin("ffmpeg", more, sizeof more);
    }
    if (!im->decoder) {
      say(error, errorsize, shown, why.c_str());
      closeimage(im);
      return nullptr;
    }
  }
  tyimage_input input = {
      .filename = memory ? nullptr : im->filename.c_str(),
      .data = im->data,
      .size = im->size,
      .fd = im->streamfd,
      .options = &im->options,
  };
  im->state = im->decoder->open(&input, &im->info, cause, sizeof cause);
  if (!im->state && kind == Kind::unknown && !stdinput &&
      std::strcmp(im->decoder->name, "FFmpeg") != 0) {
    // The image library knows nothing of it either: FFmpeg may.
    char more[256] = "";
    if (const tyimage_decoder *video = plugin("ffmpeg", more, sizeof more)) {
      char again[256] = "";
      im->decoder = video;
      im->state = video->open(&input, &im->info, again, sizeof again);
      if (!im->state) std::snprintf(cause, sizeof cause, "unknown or unsupported format");
    }
  }
  if (!im->state) {
    say(error, errorsize, shown, cause[0] ? cause : "cannot be read");
    closeimage(im);
    return nullptr;
  }
  im->filename = shown;
  return im;
}

// A new image record for `name`, or null with a message.
tyimage *newimage(const char *name, const tyimage_options *options, char *error,
                  size_t errorsize) {
  if (errorsize) error[0] = 0;
  auto *im = new (std::nothrow) tyimage;
  if (!im) {
    say(error, errorsize, name, "out of memory");
    return nullptr;
  }
  im->filename = name;
  if (options) im->options = *options;
  return im;
}

}  // namespace

tyimage *tyimage_open(const char *filename, const tyimage_options *options, char *error,
                      size_t errorsize) {
  if (!filename) filename = "";
  tyimage *im = newimage(filename, options, error, errorsize);
  if (!im) return nullptr;
  bool stdinput = std::strcmp(filename, "-") == 0, stream = false;
  if (stdinput) {
    if (!readstream(im, 0, &stream)) {
      say(error, errorsize, filename, std::strerror(errno));
      closeimage(im);
      return nullptr;
    }
  } else if (!mapfile(im, error, errorsize)) {
    closeimage(im);
    return nullptr;
  }
  return choose(im, stdinput ? "standard input" : filename, stdinput, error, errorsize);
}

tyimage *tyimage_openmemory(const void *data, size_t size, const char *name,
                            const tyimage_options *options, char *error, size_t errorsize) {
  if (!name) name = "picture";
  tyimage *im = newimage(name, options, error, errorsize);
  if (!im) return nullptr;
  im->data = static_cast<const unsigned char *>(data);
  im->size = data ? size : 0;
  return choose(im, name, false, error, errorsize, true);
}

int tyimage_read(tyimage *im, tyimage_frame *frame) {
  char cause[256] = "";
  int rc = im->decoder->read(im->state, frame, cause, sizeof cause);
  if (rc < 0) {
    im->error = im->filename + ": " + (cause[0] ? cause : "cannot be decoded");
  } else if (rc > 0) {
    im->position += frame->delay;
  }
  return rc;
}

int tyimage_seek(tyimage *im, double seconds) {
  if (seconds < 0) seconds = 0;
  if (!im->decoder->seek || !im->decoder->seek(im->state, seconds)) return 0;
  im->position = seconds;
  return 1;
}

const char *tyimage_error(const tyimage *im) { return im->error.c_str(); }
int tyimage_width(const tyimage *im) { return im->info.width; }
int tyimage_height(const tyimage *im) { return im->info.height; }
const char *tyimage_format(const tyimage *im) { return im->decoder->name; }
int tyimage_animated(const tyimage *im) { return im->info.animated; }
double tyimage_position(const tyimage *im) { return im->position; }
void tyimage_close(tyimage *im) {
  if (im) closeimage(im);
}
