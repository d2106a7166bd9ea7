// WebP through libwebp: a still picture decoded on its own, with libwebp's
// threads, its rows made grey (or composited) by helpers as they come;
// animations through the animation decoder. In grey or in colour, with alpha
// composited onto the caller's background.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "image/bands.h"
#include "image/formats.h"
#include "image/processors.h"
#include "image/reduce.h"
#include "image/tone.h"

namespace ty::image {
namespace {

// Fresh memory of its own mapping, whose pages can be given back one by one.
struct Mapping {
  unsigned char *bytes = nullptr;
  size_t size = 0;
  bool make(size_t n) {
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    bytes = static_cast<unsigned char *>(p);
    size = n;
    return true;
  }
  // Gives back the whole pages of bytes [from, to), which are not read again.
  void release(size_t from, size_t to) const {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = to / page * page;
    if (from < to) madvise(bytes + from, to - from, MADV_DONTNEED);
  }
  void drop() {
    if (bytes) munmap(bytes, size);
    bytes = nullptr;
  }
  ~Mapping() { drop(); }
};

struct State {
  WebPData data{};
  WebPAnimDecoder *dec = nullptr;  // for an animation
  WebPAnimInfo info{};
  bool still = false;   // a picture without animation, decoded on its own
  bool alpha = false;   // the still's alpha
  bool done = false;    // the still was handed out
  uint32_t background = 0;  // linear 0..65535
  int timestamp = 0;        // milliseconds at the end of the last frame
  int channels = 1;         // handed out: 1 grey, 3 RGB
  std::vector<unsigned char> pixels;
  Mapping decoded;  // a still's rows as libwebp gives them
};

void webpclose(void *state) {
  auto *s = static_cast<State *>(state);
  if (s->dec) WebPAnimDecoderDelete(s->dec);
  delete s;
}

void *webpopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->data.bytes = in->data;
  s->data.size = in->size;
  int bg = in->options->background;
  s->background = srgbtolinear16[bg < 0 ? 0 : bg > 255 ? 255 : bg];
  s->channels = in->options->colour ? 3 : 1;
  // The animation decoder takes two canvases at once: their size is checked
  // first, from the header as the demuxer reads it.
  long long width = -1, height = -1;
  uint32_t flags = 0;
  if (WebPDemuxer *demux = WebPDemux(&s->data)) {
    width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    WebPDemuxDelete(demux);
  }
  if (width >= 0 && refusesize(width, height, error, errorsize)) {
    webpclose(s);
    return nullptr;
  }
  // A still whose picture is its canvas needs none of the animation
  // decoder's canvases: it is decoded as it is shown.
  WebPBitstreamFeatures features;
  if (width >= 0 && !(flags & ANIMATION_FLAG) &&
      WebPGetFeatures(in->data, in->size, &features) == VP8_STATUS_OK && !features.has_animation &&
      features.width == width && features.height == height) {
    s->still = true;
    s->alpha = features.has_alpha;
    s->info.canvas_width = static_cast<uint32_t>(width);
    s->info.canvas_height = static_cast<uint32_t>(height);
    s->info.frame_count = 1;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->animated = 0;
    return s;
  }
  WebPAnimDecoderOptions opts;
  WebPAnimDecoderOptionsInit(&opts);
  opts.color_mode = MODE_RGBA;
  opts.use_threads = 0;
  if (width >= 0) s->dec = WebPAnimDecoderNew(&s->data, &opts);
  if (!s->dec || !WebPAnimDecoderGetInfo(s->dec, &s->info)) {
    std::snprintf(error, errorsize, "corrupt WebP file");
    webpclose(s);
    return nullptr;
  }
  out->width = static_cast<int>(s->info.canvas_width);
  out->height = static_cast<int>(s->info.canvas_height);
  out->animated = s->info.frame_count > 1;
  return s;
}

// A still decoded by libwebp as RGB (RGBA with alpha), with its threads,
// bit by bit of the file: rows are made grey or composited as they come, by
// helpers where there are processors for them, and each group's pages given
// back once it is done; colour without alpha is handed out as decoded.
int readstill(State *s, tyimage_frame *frame, char *error, size_t errorsize) {
  size_t w = s->info.canvas_width, h = s->info.canvas_height;
  int bpp = s->alpha ? 4 : 3, n = s->channels;
  size_t stride = w * bpp;
  bool asdecoded = n == 3 && !s->alpha;
  s->decoded.drop();
  if (!s->decoded.make(stride * h)) {
    std::snprintf(error, errorsize, "out of memory");
    return -1;
  }
  if (!asdecoded) s->pixels.resize(w * h * n);
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  config.options.use_threads = processors() > 1;
  config.output.colorspace = s->alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA = {.rgba = s->decoded.bytes, .stride = static_cast<int>(stride),
                          .size = stride * h};
  WebPIDecoder *idec = WebPIDecode(nullptr, 0, &config);
  if (!idec) {
    std::snprintf(error, errorsize, "out of memory");
    return -1;
  }
  const unsigned char *rgb = s->decoded.bytes;
  const size_t rows = 16, groups = (h + rows - 1) / rows;
  std::atomic<bool> failed{false};
  auto consume = [&](size_t g) {
    size_t y0 = g * rows, y1 = std::min(h, y0 + rows);
    if (failed || asdecoded) return;
    for (size_t y = y0; y < y1; y++) {
      if (n == 3)
        colourrow(rgb + y * stride, &s->pixels[y * w * 3], w, bpp, s->background);
      else
        greyrow(rgb + y * stride, &s->pixels[y * w], w, bpp, s->background);
    }
    s->decoded.release(y0 * stride, y1 * stride);
  };
  // The file is handed over in some 64 steps, so rows come while it decodes.
  auto produce = [&](auto report) {
    size_t at = 0, step = std::max<size_t>(s->data.size / 64, 16384);
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED && at < s->data.size) {
      at = std::min(s->data.size, at + step);
      status = WebPIUpdate(idec, s->data.bytes, at);
      int last = 0;
      if ((status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) &&
          WebPIDecGetRGB(idec, &last, nullptr, nullptr, nullptr) && last > 0)
        report(static_cast<size_t>(last));
    }
    // Set before the last report releases every group.
    failed = status != VP8_STATUS_OK;
  };
  size_t work = asdecoded ? 0 : w * h;
  if (threadsfor(work) > 1) {
    following(h, groups, work, produce, [&](size_t g) { return (g + 1) * rows; }, consume);
  } else {
    // No helpers: each group is done here as soon as it is whole.
    size_t next = 0;
    produce([&](size_t ready) {
      for (; next < groups && std::min(h, (next + 1) * rows) <= ready; next++) consume(next);
    });
    for (; next < groups; next++) consume(next);
  }
  WebPIDelete(idec);
  if (failed) {
    s->decoded.drop();
    std::snprintf(error, errorsize, "corrupt WebP file (frame cannot be decoded)");
    return -1;
  }
  const unsigned char *pixels = s->pixels.data();
  if (asdecoded) {
    pixels = s->decoded.bytes;
  } else {
    s->decoded.drop();
  }
  setframe(frame, static_cast<int>(w), static_cast<int>(h), pixels, 0, n);
  s->done = true;
  return 1;
}

int webpread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->still) return s->done ? 0 : readstill(s, frame, error, errorsize);
  if (!WebPAnimDecoderHasMoreFrames(s->dec)) return 0;
  uint8_t *rgba = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(s->dec, &rgba, &timestamp)) {
    std::snprintf(error, errorsize, "corrupt WebP file (frame cannot be decoded)");
    return -1;
  }
  size_t n = static_cast<size_t>(s->info.canvas_width) * s->info.canvas_height;
  s->pixels.resize(n * s->channels);
  if (s->channels == 3) {
    for (size_t i = 0; i < n; i++) {
      const uint8_t *q = rgba + 4 * i;
      uint8_t *out = &s->pixels[3 * i];
      if (q[3] == 255)
        out[0] = q[0], out[1] = q[1], out[2] = q[2];
      else
        colourover(q, q[3], s->background, out);
    }
  } else {
    for (size_t i = 0; i < n; i++) {
      const uint8_t *q = rgba + 4 * i;
      s->pixels[i] = q[3] == 255 ? greyof(q[0], q[1], q[2])
                                 : greyover(q[0], q[1], q[2], q[3], s->background);
    }
  }
  double delay = s->info.frame_count > 1 ? (timestamp - s->timestamp) / 1000.0 : 0;
  if (s->info.frame_count > 1 && delay <= 0.01) delay = 0.1;
  setframe(frame, static_cast<int>(s->info.canvas_width), static_cast<int>(s->info.canvas_height),
           s->pixels.data(), delay, s->channels);
  s->timestamp = timestamp;
  return 1;
}

int webpseek(void *state, double seconds) {
  auto *s = static_cast<State *>(state);
  if (s->still) {
    s->done = false;
    return 1;
  }
  WebPAnimDecoderReset(s->dec);
  s->timestamp = 0;
  uint8_t *rgba;
  int timestamp;
  // Frames before the time are decoded and skipped; WebP frames build on each other.
  while (s->timestamp < seconds * 1000 && WebPAnimDecoderHasMoreFrames(s->dec) &&
         WebPAnimDecoderGetNext(s->dec, &rgba, &timestamp))
    s->timestamp = timestamp;
  return 1;
}

}  // namespace

constexpr tyimage_signature webpsignatures[] = {signature("RIFF", 0, "WEBP", 8), kEndOfSignatures};

const tyimage_decoder webpdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "WebP",
    .extensions = "webp",
    .signatures = webpsignatures,
    .open = webpopen,
    .read = webpread,
    .seek = webpseek,
    .close = webpclose};

}  // namespace ty::image
