// Opening a picture: read the file into memory, choose its decoder (built in
// or a plugin) by its first bytes, and hand out frames. No C++ exception
// leaves these functions: each ends in the failure its declaration names,
// and each holds back job-control and resize signals while the decoders run.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "image/codecs.h"
#include "image/formats.h"
#include "image/heldsignals.h"
#include "image/source.h"
#include "tyimage.h"

using namespace ty::image;

struct tyimage {
  std::string filename;  // as messages name it
  const tyimage_decoder *decoder = nullptr;
  void *state = nullptr;
  tyimage_info info{};
  tyimage_options options{};
  Source source;         // the bytes, read from the file (or the caller's)
  double position = 0;
  bool broken = false;   // a decoder call threw: its state is not to be used again
  // Messages live in the record, so that recording one takes no memory.
  char error[4352] = "";
  char warning[4352] = "";
};

namespace {

void say(char *error, size_t errorsize, const char *filename, const char *cause) {
  if (errorsize) std::snprintf(error, errorsize, "%s: %s", filename, cause);
}

// The cause of the exception being handled, for a message.
const char *exceptioncause() {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    return "out of memory";
  } catch (const std::length_error &) {
    return "out of memory";
  } catch (...) {
    return "unexpected failure";
  }
}

void closeimage(tyimage *im) {
  if (im->state) im->decoder->close(im->state);
  delete im;
}

// The message for a format no plugin at hand reads: `cause` says what the
// plugin needed is ("the vips plugin, which cannot be loaded (...)").
void needsplugin(const Probe &p, const char *cause, char *why, size_t whysize) {
  if (!p.format)
    std::snprintf(why, whysize, "not a known format, and others need %s", cause);
  else
    std::snprintf(why, whysize, "%s format needs %s",
                  std::strcmp(p.format->plugin, "ffmpeg") == 0 ? "video" : p.format->name,
                  cause);
}

// Opens the state of `decoder` on the image's bytes; false with the cause.
bool opendecoder(tyimage *im, const tyimage_decoder *decoder, bool memory, char *cause,
                 size_t causesize) {
  tyimage_input input = {
      .filename = memory ? nullptr : im->filename.c_str(),
      .data = im->source.data,
      .size = im->source.size,
      .fd = im->source.streamfd,
      .options = &im->options,
  };
  im->info = {};
  im->info.canseek = decoder->seek != nullptr;
  im->decoder = decoder;
  im->state = decoder->open(&input, &im->info, cause, causesize);
  return im->state != nullptr;
}

// Chooses the decoder by the first bytes and opens it; the image is closed
// on failure. `shown` names the source in messages.
tyimage *choose(tyimage *im, const char *shown, bool stdinput, char *error, size_t errorsize,
                bool memory = false) {
  const Source &src = im->source;
  if (src.size == 0) {
    say(error, errorsize, shown, "empty file");
    closeimage(im);
    return nullptr;
  }
  Probe p = probe(src.data, std::min(src.size, kProbeBytes));
  char cause[512] = "";
  bool opened = false;
  if (p.decoder) {
    opened = !src.toolarge && codecs::ready(p.decoder, cause, sizeof cause) &&
             opendecoder(im, p.decoder, memory, cause, sizeof cause);
  } else if (p.format && std::strcmp(p.format->plugin, "ffmpeg") == 0) {
    char missing[256] = "";
    if (const tyimage_decoder *video = plugin("ffmpeg", missing, sizeof missing))
      opened = opendecoder(im, video, memory, cause, sizeof cause);
    else
      needsplugin(p, missing, cause, sizeof cause);
  } else {
    // A format of the image library, or one not known here, which it may
    // still read; failing that, perhaps a video that FFmpeg knows by its
    // content (FFmpeg reads a file by its name, so not standard input).
    char missing[256] = "";
    const tyimage_decoder *vips = src.toolarge ? nullptr : plugin("vips", missing, sizeof missing);
    if (vips) opened = opendecoder(im, vips, memory, cause, sizeof cause);
    if (!opened && !stdinput) {
      char more[256] = "";
      if (const tyimage_decoder *video = plugin("ffmpeg", more, sizeof more)) {
        char again[256] = "";
        opened = opendecoder(im, video, memory, again, sizeof again);
        if (!opened && vips) std::snprintf(cause, sizeof cause, "unknown or unsupported format");
      }
    }
    if (!opened && !vips && !src.toolarge) needsplugin(p, missing, cause, sizeof cause);
  }
  if (!opened) {
    im->state = nullptr;
    if (src.toolarge) toolargecause(cause, sizeof cause);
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
  try {
    im->filename = name;
  } catch (...) {
    delete im;
    say(error, errorsize, name, "out of memory");
    return nullptr;
  }
  if (options) im->options = *options;
  return im;
}

// Marks the image unusable after a decoder call threw, with the cause.
void broke(tyimage *im) {
  im->broken = true;
  say(im->error, sizeof im->error, im->filename.c_str(), exceptioncause());
}

}  // namespace

tyimage *tyimage_open(const char *filename, const tyimage_options *options, char *error,
                      size_t errorsize) {
  heldsignals held;
  if (!filename) filename = "";
  tyimage *im = newimage(filename, options, error, errorsize);
  if (!im) return nullptr;
  try {
    bool stdinput = std::strcmp(filename, "-") == 0;
    const char *shown = stdinput ? "standard input" : filename;
    char cause[512] = "";
    bool ok = stdinput ? im->source.readstream(0, cause, sizeof cause)
                       : im->source.readfile(filename, cause, sizeof cause);
    if (!ok) {
      say(error, errorsize, shown, cause);
      closeimage(im);
      return nullptr;
    }
    return choose(im, shown, stdinput, error, errorsize);
  } catch (...) {
    say(error, errorsize, filename, exceptioncause());
    closeimage(im);
    return nullptr;
  }
}

tyimage *tyimage_openmemory(const void *data, size_t size, const char *name,
                            const tyimage_options *options, char *error, size_t errorsize) {
  heldsignals held;
  if (!name) name = "picture";
  tyimage *im = newimage(name, options, error, errorsize);
  if (!im) return nullptr;
  try {
    im->source.data = static_cast<const unsigned char *>(data);
    im->source.size = data ? size : 0;
    return choose(im, name, false, error, errorsize, true);
  } catch (...) {
    say(error, errorsize, name, exceptioncause());
    closeimage(im);
    return nullptr;
  }
}

int tyimage_read(tyimage *im, tyimage_frame *frame) {
  heldsignals held;
  im->warning[0] = 0;
  if (im->broken) return -1;
  try {
    char cause[512] = "";
    // A decoder that says nothing of channels gives grey, and square pixels;
    // without a new frame the old one keeps its shape.
    int channels = frame->channels;
    double aspect = frame->pixelaspect;
    frame->channels = 1;
    frame->pixelaspect = 0;
    int rc = im->decoder->read(im->state, frame, cause, sizeof cause);
    if (rc <= 0) frame->channels = channels, frame->pixelaspect = aspect;
    if (rc > 0 && frame->channels != 3) frame->channels = 1;
    if (rc < 0) {
      say(im->error, sizeof im->error, im->filename.c_str(),
          cause[0] ? cause : "cannot be decoded");
    } else if (rc > 0) {
      im->position += frame->delay;
      if (cause[0]) say(im->warning, sizeof im->warning, im->filename.c_str(), cause);
    }
    return rc;
  } catch (...) {
    broke(im);
    return -1;
  }
}

int tyimage_seek(tyimage *im, double seconds) {
  heldsignals held;
  if (seconds < 0) seconds = 0;
  if (im->broken || !im->decoder->seek) return 0;
  try {
    if (!im->decoder->seek(im->state, seconds)) return 0;
  } catch (...) {
    broke(im);
    return 0;
  }
  im->position = seconds;
  return 1;
}

const char *tyimage_error(const tyimage *im) { return im->error; }
const char *tyimage_warning(const tyimage *im) { return im->warning; }
int tyimage_width(const tyimage *im) { return im->info.width; }
int tyimage_height(const tyimage *im) { return im->info.height; }
const char *tyimage_format(const tyimage *im) { return im->decoder->name; }
int tyimage_animated(const tyimage *im) { return im->info.animated; }
int tyimage_flags(const tyimage *im) {
  if (!im->info.animated) return 0;
  return TYIMAGE_ANIMATED | (im->info.video ? TYIMAGE_VIDEO : 0) |
         (im->info.canseek && im->decoder->seek ? TYIMAGE_CANSEEK : 0);
}
double tyimage_position(const tyimage *im) { return im->position; }
void tyimage_close(tyimage *im) {
  if (im) closeimage(im);
}
