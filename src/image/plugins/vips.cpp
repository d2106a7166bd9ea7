// The libvips plugin: every format the installed libvips reads (TIFF,
// HEIF/AVIF, SVG, JPEG 2000, ...), with its ICC profile applied, in grey or
// in colour, alpha composited in linear light at the samples' own scale.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <vips/vips.h>

#include "image/plugin.h"
#include "image/tone.h"

namespace {

struct State {
  VipsImage *image = nullptr;  // the picture as loaded
  void *pixels = nullptr;      // the frame: 8-bit grey, or RGB (GLib's memory)
  int width = 0, height = 0;
  int background = 0;  // grey that transparent pixels are flattened onto
  bool colour = false;  // the caller asked for colour
  bool done = false;
};

void cause(char *error, size_t errorsize, const char *what) {
  const char *e = vips_error_buffer();
  size_t n = std::strcspn(e, "\n");
  std::snprintf(error, errorsize, "%s (%.*s)", what, static_cast<int>(n), e);
  vips_error_clear();
}

// Replaces *image with the result of an operation, which it wrote to *out;
// false when it failed. (The result is read through the pointer because the
// operation runs while the arguments of this call are evaluated.)
bool step(VipsImage **image, int rc, VipsImage **out) {
  if (rc) return false;
  g_object_unref(*image);
  *image = *out;
  *out = nullptr;
  return true;
}

void vipsclose(void *state) {
  auto *s = static_cast<State *>(state);
  g_free(s->pixels);
  if (s->image) g_object_unref(s->image);
  delete s;
}

void *vipsopen(const tyimage_input *in, tyimage_info *info, char *error, size_t errorsize) {
  auto *s = new (std::nothrow) State;
  if (!s) {
    std::snprintf(error, errorsize, "out of memory");
    return nullptr;
  }
  VipsImage *im = vips_image_new_from_buffer(in->data, in->size, "", nullptr);
  if (!im) {
    cause(error, errorsize, "unknown or unsupported format");
    delete s;
    return nullptr;
  }
  s->image = im;
  s->background = in->options->background;
  s->colour = in->options->colour != 0;
  s->width = vips_image_get_width(im);
  s->height = vips_image_get_height(im);
  if (ty::image::refusesize(s->width, s->height, error, errorsize)) {
    vipsclose(s);
    return nullptr;
  }
  info->width = s->width;
  info->height = s->height;
  info->animated = 0;
  return s;
}

// Whether a picture (its profile applied) is grey.
bool isgrey(VipsImage *im) {
  VipsInterpretation i = vips_image_guess_interpretation(im);
  return i == VIPS_INTERPRETATION_B_W || i == VIPS_INTERPRETATION_GREY16 ||
         vips_image_get_bands(im) < 3;
}

// The picture in sRGB, eight bits, as red, green and blue, into s->pixels
// (a picture with alpha goes to flattened instead).
bool tocolour(State *s, VipsImage **im) {
  VipsImage *out = nullptr;
  bool ok = step(im, vips_colourspace(*im, &out, VIPS_INTERPRETATION_sRGB, nullptr), &out);
  if (ok && vips_image_get_format(*im) != VIPS_FORMAT_UCHAR)
    ok = step(im, vips_cast(*im, &out, VIPS_FORMAT_UCHAR, "shift",
                            vips_image_get_format(*im) == VIPS_FORMAT_USHORT, nullptr), &out);
  if (ok && vips_image_get_bands(*im) != 3)
    ok = step(im, vips_extract_band(*im, &out, 0, "n", 3, nullptr), &out);
  size_t size = 0;
  if (ok) {
    s->pixels = vips_image_write_to_memory(*im, &size);
    ok = s->pixels != nullptr;
  }
  return ok;
}

// The samples of a picture with alpha, `bands` of them a pixel (grey or
// RGB, then alpha) of 0..max, composited onto the background in linear
// light with alpha at that same scale, as grey or (`rgb` out) RGB bytes.
template <class T>
void composite(const T *p, size_t pixels, int bands, uint32_t max, bool rgbout,
               uint32_t background, unsigned char *out) {
  std::vector<uint32_t> linear = ty::image::lineartable(max);
  const uint8_t *encode = ty::image::linear16tosrgb;
  for (size_t i = 0; i < pixels; i++, p += bands) {
    uint32_t a = p[bands - 1];
    if (bands == 2) {
      *out++ = encode[ty::image::linearover(linear[p[0]], a, max, background)];
    } else if (rgbout) {
      for (int c = 0; c < 3; c++)
        *out++ = encode[ty::image::linearover(linear[p[c]], a, max, background)];
    } else {
      uint32_t y = ty::image::luminance(linear[p[0]], linear[p[1]], linear[p[2]]);
      *out++ = encode[ty::image::linearover(y, a, max, background)];
    }
  }
}

// A picture with alpha flattened onto the background in linear light, into
// s->pixels: grey, or RGB when the caller asked for colour and it has some.
// Its samples are taken in sRGB (or sRGB grey) at eight bits, or at sixteen
// when it has more than eight, alpha at the scale of those samples.
bool flattened(State *s, VipsImage **im, int *channels) {
  VipsImage *out = nullptr;
  bool grey = isgrey(*im);
  bool deep = vips_image_get_format(*im) != VIPS_FORMAT_UCHAR &&
              vips_image_get_format(*im) != VIPS_FORMAT_CHAR;
  VipsInterpretation kind = grey ? (deep ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                 : (deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  VipsBandFormat format = deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  bool ok = step(im, vips_colourspace(*im, &out, kind, nullptr), &out);
  if (ok && vips_image_get_format(*im) != format)
    ok = step(im, vips_cast(*im, &out, format, nullptr), &out);
  int bands = grey ? 2 : 4;
  if (ok && vips_image_get_bands(*im) != bands) {
    // Extra bands between the colour and the alpha are left out.
    VipsImage *colour = nullptr, *alpha = nullptr;
    ok = !vips_extract_band(*im, &colour, 0, "n", bands - 1, nullptr) &&
         !vips_extract_band(*im, &alpha, vips_image_get_bands(*im) - 1, nullptr) &&
         step(im, vips_bandjoin2(colour, alpha, &out, nullptr), &out);
    if (colour) g_object_unref(colour);
    if (alpha) g_object_unref(alpha);
  }
  size_t size = 0;
  void *samples = ok ? vips_image_write_to_memory(*im, &size) : nullptr;
  if (!samples) return false;
  size_t pixels = static_cast<size_t>(vips_image_get_width(*im)) * vips_image_get_height(*im);
  *channels = s->colour && !grey ? 3 : 1;
  s->pixels = g_try_malloc(pixels * *channels);
  if (s->pixels) {
    uint32_t background = ty::image::srgbtolinear16[std::clamp(s->background, 0, 255)];
    auto *to = static_cast<unsigned char *>(s->pixels);
    if (deep)
      composite(static_cast<const uint16_t *>(samples), pixels, bands, 65535, *channels == 3,
                background, to);
    else
      composite(static_cast<const uint8_t *>(samples), pixels, bands, 255, *channels == 3,
                background, to);
  }
  g_free(samples);
  return s->pixels != nullptr;
}

int vipsread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  VipsImage *im = s->image, *out = nullptr;
  g_object_ref(im);
  // The embedded profile to sRGB, with the perceptual intent as the other
  // decoders apply profiles; then alpha composited onto the background, or
  // the picture made grey.
  bool ok = true;
  if (vips_image_get_typeof(im, VIPS_META_ICC_NAME))
    if (!step(&im, vips_icc_transform(im, &out, "srgb", "embedded", TRUE, "intent",
                                      VIPS_INTENT_PERCEPTUAL, nullptr), &out))
      vips_error_clear();  // a broken profile: keep the values as they are
  int channels = 1;
  if (vips_image_hasalpha(im)) {
    ok = flattened(s, &im, &channels);
  } else if (s->colour && !isgrey(im)) {
    ok = tocolour(s, &im);
    channels = 3;
  } else {
    ok = step(&im, vips_colourspace(im, &out, VIPS_INTERPRETATION_B_W, nullptr), &out);
    if (ok && vips_image_get_bands(im) > 1)
      ok = step(&im, vips_extract_band(im, &out, 0, nullptr), &out);
    if (ok && vips_image_get_format(im) != VIPS_FORMAT_UCHAR)
      ok = step(&im, vips_cast(im, &out, VIPS_FORMAT_UCHAR, "shift", vips_image_get_format(im) == VIPS_FORMAT_USHORT, nullptr), &out);
    size_t size = 0;
    if (ok) {
      s->pixels = vips_image_write_to_memory(im, &size);
      ok = s->pixels != nullptr;
    }
  }
  if (!ok) {
    cause(error, errorsize, "the picture cannot be decoded");
    g_object_unref(im);
    return -1;
  }
  ty::image::setframe(frame, vips_image_get_width(im), vips_image_get_height(im),
                      static_cast<const unsigned char *>(s->pixels), 0, channels);
  g_object_unref(im);
  s->done = true;
  return 1;
}

// Still pictures only: no seek.
const tyimage_decoder decoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "libvips",
    .extensions = "",
    .signatures = nullptr,
    .open = vipsopen,
    .read = vipsread,
    .seek = nullptr,
    .close = vipsclose};

// libvips warns on standard error about details it ignores (colour profiles it
// does not apply, for one); a picture that loads needs no such line.
void quiet(const char *, GLogLevelFlags, const char *, void *) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) const tyimage_decoder *tyimage_plugin(void) {
  g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, quiet, nullptr);
  if (VIPS_INIT("tyimage")) return nullptr;
  return &decoder;
}
