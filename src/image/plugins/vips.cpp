// The libvips plugin: every format the installed libvips reads (TIFF,
// HEIF/AVIF, SVG, JPEG 2000, ...), with its ICC profile applied, in grey or
// in colour.
#include <cstdio>
#include <cstring>
#include <new>

#include <vips/vips.h>

#include "image/plugin.h"
#include "image/tone.h"

namespace {

struct State {
  VipsImage *image = nullptr;  // the picture as loaded
  void *pixels = nullptr;      // the frame: 8-bit grey, or RGB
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

// The picture in sRGB, eight bits, as red, green and blue with alpha
// composited onto the background in linear light, into s->pixels.
bool tocolour(State *s, VipsImage **im) {
  VipsImage *out = nullptr;
  bool alpha = vips_image_hasalpha(*im);
  bool ok = step(im, vips_colourspace(*im, &out, VIPS_INTERPRETATION_sRGB, nullptr), &out);
  if (ok && vips_image_get_format(*im) != VIPS_FORMAT_UCHAR)
    ok = step(im, vips_cast(*im, &out, VIPS_FORMAT_UCHAR, "shift",
                            vips_image_get_format(*im) == VIPS_FORMAT_USHORT, nullptr), &out);
  int bands = alpha ? 4 : 3;
  if (ok && vips_image_get_bands(*im) != bands)
    ok = step(im, vips_extract_band(*im, &out, 0, "n", bands, nullptr), &out);
  size_t size = 0;
  if (ok) {
    s->pixels = vips_image_write_to_memory(*im, &size);
    ok = s->pixels != nullptr;
  }
  if (!ok || !alpha) return ok;
  // In place: each pixel's three bytes land before the next pixel's four.
  auto *p = static_cast<unsigned char *>(s->pixels);
  uint32_t background = ty::image::srgbtolinear16[s->background < 0     ? 0
                                                  : s->background > 255 ? 255
                                                                        : s->background];
  for (size_t i = 0; i < size / 4; i++) {
    unsigned char rgba[4] = {p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]};
    ty::image::colourover(rgba, rgba[3], background, p + 3 * i);
  }
  return true;
}

int vipsread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  VipsImage *im = s->image, *out = nullptr;
  g_object_ref(im);
  // The embedded profile to sRGB, then alpha flattened onto the background, then grey.
  bool ok = true;
  if (vips_image_get_typeof(im, VIPS_META_ICC_NAME))
    if (!step(&im, vips_icc_transform(im, &out, "srgb", "embedded", TRUE, nullptr), &out))
      vips_error_clear();  // a broken profile: keep the values as they are
  if (s->colour && !isgrey(im)) {
    if (!tocolour(s, &im)) {
      cause(error, errorsize, "the picture cannot be decoded");
      g_object_unref(im);
      return -1;
    }
    ty::image::setframe(frame, vips_image_get_width(im), vips_image_get_height(im),
                        static_cast<const unsigned char *>(s->pixels), 0, 3);
    g_object_unref(im);
    s->done = true;
    return 1;
  }
  if (ok && vips_image_hasalpha(im)) {
    VipsArrayDouble *bg = vips_array_double_newv(1, static_cast<double>(s->background));
    ok = step(&im, vips_flatten(im, &out, "background", bg, nullptr), &out);
    vips_area_unref(VIPS_AREA(bg));
  }
  if (ok) ok = step(&im, vips_colourspace(im, &out, VIPS_INTERPRETATION_B_W, nullptr), &out);
  if (ok && vips_image_get_bands(im) > 1)
    ok = step(&im, vips_extract_band(im, &out, 0, nullptr), &out);
  if (ok && vips_image_get_format(im) != VIPS_FORMAT_UCHAR)
    ok = step(&im, vips_cast(im, &out, VIPS_FORMAT_UCHAR, "shift", vips_image_get_format(im) == VIPS_FORMAT_USHORT, nullptr), &out);
  size_t size = 0;
  if (ok) {
    s->pixels = vips_image_write_to_memory(im, &size);
    ok = s->pixels != nullptr;
  }
  if (!ok) {
    cause(error, errorsize, "the picture cannot be decoded");
    g_object_unref(im);
    return -1;
  }
  frame->width = vips_image_get_width(im);
  frame->height = vips_image_get_height(im);
  frame->stride = frame->width;
  frame->pixels = static_cast<const unsigned char *>(s->pixels);
  frame->delay = 0;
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
