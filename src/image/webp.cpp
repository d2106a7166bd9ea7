// WebP through libwebp's animation decoder: stills and animations alike, in
// grey or in colour, with alpha composited onto the caller's background.
#include <cstdio>
#include <vector>

#include <webp/demux.h>

#include "image/formats.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct State {
  WebPData data{};
  WebPAnimDecoder *dec = nullptr;
  WebPAnimInfo info{};
  uint32_t background = 0;  // linear 0..65535
  int timestamp = 0;        // milliseconds at the end of the last frame
  int channels = 1;         // handed out: 1 grey, 3 RGB
  std::vector<unsigned char> pixels;
};

void webpclose(void *state) {
  auto *s = static_cast<State *>(state);
  WebPAnimDecoderDelete(s->dec);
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
  if (WebPDemuxer *demux = WebPDemux(&s->data)) {
    width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demux);
  }
  if (width >= 0 && refusesize(width, height, error, errorsize)) {
    webpclose(s);
    return nullptr;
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

int webpread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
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
