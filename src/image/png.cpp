// PNG through libspng: every bit depth, palettes and transparency, alpha
// composited in linear light onto the caller's background.
#include <cstdio>
#include <cstring>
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

// One decoded row (of `fmt`, with `channels` stored channels) made grey.
void togrey(const unsigned char *p, unsigned char *out, size_t n, int fmt, int channels,
            uint32_t background) {
  if (fmt == SPNG_FMT_RGBA16) {
    // Native-endian 16-bit samples; the high byte carries the tone.
    const uint16_t *q = reinterpret_cast<const uint16_t *>(p);
    for (size_t i = 0; i < n; i++, q += 4)
      out[i] = greyover(static_cast<uint8_t>(q[0] >> 8), static_cast<uint8_t>(q[1] >> 8),
                        static_cast<uint8_t>(q[2] >> 8), q[3] >> 8, background);
  } else if (channels == 1) {
    std::memcpy(out, p, n);
  } else if (channels == 3) {
    for (size_t i = 0; i < n; i++, p += 3) out[i] = greyof(p[0], p[1], p[2]);
  } else if (channels == 2) {
    for (size_t i = 0; i < n; i++, p += 2)
      out[i] = p[1] == 255 ? p[0] : greyover(p[0], p[0], p[0], p[1], background);
  } else {
    for (size_t i = 0; i < n; i++, p += 4)
      out[i] = p[3] == 255 ? greyof(p[0], p[1], p[2]) : greyover(p[0], p[1], p[2], p[3], background);
  }
}

void pngclose(void *state) {
  auto *s = static_cast<State *>(state);
  spng_ctx_free(s->ctx);
  delete s;
}

void *pngopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  // The zlib checksum is not checked: every chunk's CRC already guards the
  // same bytes, and skipping it saves a pass over the picture.
  s->ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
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
  int type = s->ihdr.color_type, depth = s->ihdr.bit_depth;
  // Eight-bit grey, RGB and RGBA rows are taken as stored, which spares the
  // decoder a conversion; other kinds are expanded by it.
  int channels = 0;  // of the stored rows: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  int fmt = SPNG_FMT_RGBA8;
  if (depth == 16) {
    fmt = SPNG_FMT_RGBA16;
  } else if (depth == 8 && type == SPNG_COLOR_TYPE_GRAYSCALE && !transparent) {
    fmt = SPNG_FMT_G8;
    channels = 1;
  } else if (depth == 8 && !transparent &&
             (type == SPNG_COLOR_TYPE_TRUECOLOR || type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
              type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA)) {
    fmt = SPNG_FMT_PNG;
    channels = type == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4 : 2;
  } else if (depth < 8 && type == SPNG_COLOR_TYPE_GRAYSCALE && !transparent) {
    fmt = SPNG_FMT_G8;
    channels = 1;
  }
  size_t size = 0;
  int rc = spng_decoded_image_size(s->ctx, fmt, &size);
  int flags = fmt == SPNG_FMT_PNG ? 0 : SPNG_DECODE_TRNS;
  s->pixels.resize(w * h);
  if (!rc && s->ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row: each row is made grey as it arrives, so the full-colour
    // picture is never held.
    size_t rowbytes = size / h;
    s->raw.resize(rowbytes);
    rc = spng_decode_image(s->ctx, nullptr, 0, fmt, flags | SPNG_DECODE_PROGRESSIVE);
    for (size_t y = 0; !rc && y < h; y++) {
      rc = spng_decode_row(s->ctx, s->raw.data(), rowbytes);
      if (rc == SPNG_EOI && y + 1 == h) rc = 0;
      if (!rc) togrey(s->raw.data(), &s->pixels[y * w], w, fmt, channels, s->background);
    }
  } else if (!rc) {
    s->raw.resize(size);
    rc = spng_decode_image(s->ctx, s->raw.data(), size, fmt, flags);
    for (size_t y = 0; !rc && y < h; y++)
      togrey(s->raw.data() + y * (size / h), &s->pixels[y * w], w, fmt, channels, s->background);
  }
  if (rc) {
    std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
    return -1;
  }
  setframe(frame, static_cast<int>(w), static_cast<int>(h), s->pixels.data());
  s->done = true;
  return 1;
}

int pngseek(void *, double) { return 0; }

}  // namespace

const tyimage_decoder pngdecoder = {
    .name = "PNG", .open = pngopen, .read = pngread, .seek = pngseek, .close = pngclose};

}  // namespace ty::image
