// PNG through libspng: every bit depth, palettes and transparency, alpha
// composited in linear light onto the caller's background.
#include <cstdio>
#include <vector>

#include <spng.h>

#include "image/decoders.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct State {
  spng_ctx *ctx = nullptr;
  spng_ihdr ihdr{};
  uint32_t background = 0;  // linear 0..65535
  bool done = false;
  std::vector<unsigned char> raw, pixels;
};

void pngclose(void *state) {
  auto *s = static_cast<State *>(state);
  spng_ctx_free(s->ctx);
  delete s;
}

void *pngopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->ctx = spng_ctx_new(0);
  int bg = in->options->background;
  s->background = srgbtolinear16[bg < 0 ? 0 : bg > 255 ? 255 : bg];
  int rc = s->ctx ? spng_set_png_buffer(s->ctx, in->data, in->size) : SPNG_EMEM;
  if (!rc) rc = spng_set_image_limits(s->ctx, 1u << 16, 1u << 16);
  if (!rc) rc = spng_get_ihdr(s->ctx, &s->ihdr);
  if (rc) {
    std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
    pngclose(s);
    return nullptr;
  }
  if (toolarge(s->ihdr.width, s->ihdr.height)) {
    std::snprintf(error, errorsize, "picture too large (%u x %u)", s->ihdr.width,
                  s->ihdr.height);
    pngclose(s);
    return nullptr;
  }
  out->width = static_cast<int>(s->ihdr.width);
  out->height = static_cast<int>(s->ihdr.height);
  out->animated = 0;
  return s;
}

int pngread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  size_t w = s->ihdr.width, h = s->ihdr.height;
  spng_trns trns;
  bool transparent = spng_get_trns(s->ctx, &trns) == 0;
  bool grey = s->ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
  // Plain grey of 8 bits or fewer needs no conversion; the rest goes through RGBA.
  int fmt = grey && !transparent && s->ihdr.bit_depth <= 8 ? SPNG_FMT_G8
            : s->ihdr.bit_depth == 16                        ? SPNG_FMT_RGBA16
                                                             : SPNG_FMT_RGBA8;
  size_t size = 0;
  int rc = spng_decoded_image_size(s->ctx, fmt, &size);
  if (!rc) {
    s->raw.resize(size);
    rc = spng_decode_image(s->ctx, s->raw.data(), size, fmt, SPNG_DECODE_TRNS);
  }
  if (rc) {
    std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
    return -1;
  }
  if (fmt == SPNG_FMT_G8) {
    s->pixels.swap(s->raw);
  } else {
    s->pixels.resize(w * h);
    const unsigned char *p = s->raw.data();
    for (size_t i = 0; i < w * h; i++) {
      if (fmt == SPNG_FMT_RGBA16) {
        // Native-endian 16-bit samples; the high byte carries the tone.
        const uint16_t *q = reinterpret_cast<const uint16_t *>(p) + 4 * i;
        s->pixels[i] = greyover(static_cast<uint8_t>(q[0] >> 8), static_cast<uint8_t>(q[1] >> 8),
                                static_cast<uint8_t>(q[2] >> 8), q[3] >> 8, s->background);
      } else {
        const unsigned char *q = p + 4 * i;
        s->pixels[i] = q[3] == 255 ? greyof(q[0], q[1], q[2])
                                   : greyover(q[0], q[1], q[2], q[3], s->background);
      }
    }
  }
  frame->width = static_cast<int>(w);
  frame->height = static_cast<int>(h);
  frame->stride = frame->width;
  frame->pixels = s->pixels.data();
  frame->delay = 0;
  s->done = true;
  return 1;
}

int pngseek(void *, double) { return 0; }

}  // namespace

const tyimage_decoder pngdecoder = {
    .name = "PNG", .open = pngopen, .read = pngread, .seek = pngseek, .close = pngclose};

}  // namespace ty::image
