// JPEG through libjpeg-turbo: grey straight from the luma, DCT scaling for
// small targets, CMYK (plain and Adobe-inverted) and the EXIF orientation.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>

#include "image/formats.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr info) {
  auto *err = reinterpret_cast<ErrorManager *>(info->err);
  info->err->format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are ignored except those that mean the data ran out: a cut file
// would otherwise show grey where the rest of the picture should be.
void warn(j_common_ptr info, int level) {
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
    fail(info);
}

// The EXIF orientation (1 to 8), 1 when the file records none.
int orientation(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    ExifData *exif = exif_data_new_from_data(m->data, m->data_length);
    if (!exif) continue;
    int value = 1;
    if (ExifEntry *e = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION))
      if (e->format == EXIF_FORMAT_SHORT && e->components >= 1)
        value = exif_get_short(e->data, exif_data_get_byte_order(exif));
    exif_data_unref(exif);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

struct State {
  jpeg_decompress_struct info;
  ErrorManager err;
  int orient = 1;
  bool done = false;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> row;  // one CMYK row; here so a jump frees it
};

void *jpegopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new State;
  s->info.err = jpeg_std_error(&s->err.base);
  s->err.base.error_exit = fail;
  s->err.base.emit_message = warn;
  if (setjmp(s->err.jump)) {
    std::snprintf(error, errorsize, "corrupt JPEG file (%s)", s->err.message);
    jpeg_destroy_decompress(&s->info);
    delete s;
    return nullptr;
  }
  jpeg_create_decompress(&s->info);
  jpeg_mem_src(&s->info, in->data, static_cast<unsigned long>(in->size));
  if (!in->options->noorientation) jpeg_save_markers(&s->info, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&s->info, TRUE);
  if (!in->options->noorientation) s->orient = orientation(&s->info);
  bool swap = s->orient >= 5;
  int w = static_cast<int>(s->info.image_width), h = static_cast<int>(s->info.image_height);
  if (refusesize(w, h, error, errorsize)) {
    jpeg_destroy_decompress(&s->info);
    delete s;
    return nullptr;
  }
  out->width = swap ? h : w;
  out->height = swap ? w : h;
  out->animated = 0;

  // The smallest DCT scale that still covers the size the caller will show.
  int minw = swap ? in->options->minheight : in->options->minwidth;
  int minh = swap ? in->options->minwidth : in->options->minheight;
  unsigned denom = 1;
  if (minw > 0 && minh > 0)
    for (unsigned d : {8u, 4u, 2u})
      if ((w + static_cast<int>(d) - 1) / static_cast<int>(d) >= minw &&
          (h + static_cast<int>(d) - 1) / static_cast<int>(d) >= minh) {
        denom = d;
        break;
      }
  s->info.scale_num = 1;
  s->info.scale_denom = denom;
  J_COLOR_SPACE cs = s->info.jpeg_color_space;
  s->info.out_color_space = cs == JCS_CMYK || cs == JCS_YCCK ? JCS_CMYK : JCS_GRAYSCALE;
  s->info.dct_method = JDCT_ISLOW;
  return s;
}

// Turns the decoded rows (w x h) into the picture as shown.
void orient(State *s, int w, int h) {
  if (s->orient == 1) return;
  bool swap = s->orient >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out(static_cast<size_t>(ow) * oh);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int tx = x, ty = y;  // target position
      switch (s->orient) {
        case 2: tx = w - 1 - x; break;
        case 3: tx = w - 1 - x; ty = h - 1 - y; break;
        case 4: ty = h - 1 - y; break;
        case 5: tx = y; ty = x; break;
        case 6: tx = h - 1 - y; ty = x; break;
        case 7: tx = h - 1 - y; ty = w - 1 - x; break;
        case 8: tx = y; ty = w - 1 - x; break;
      }
      out[static_cast<size_t>(ty) * ow + tx] = s->pixels[static_cast<size_t>(y) * w + x];
    }
  s->pixels.swap(out);
}

int jpegread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  if (setjmp(s->err.jump)) {
    std::snprintf(error, errorsize, "corrupt JPEG file (%s)", s->err.message);
    return -1;
  }
  jpeg_start_decompress(&s->info);
  int w = static_cast<int>(s->info.output_width), h = static_cast<int>(s->info.output_height);
  int comps = s->info.output_components;
  s->pixels.assign(static_cast<size_t>(w) * h, 0);
  s->row.assign(static_cast<size_t>(w) * comps, 0);
  unsigned char *row = s->row.data();
  // Photoshop writes CMYK inverted and says so in its Adobe marker.
  bool inverted = s->info.saw_Adobe_marker;
  while (s->info.output_scanline < s->info.output_height) {
    unsigned char *dst = &s->pixels[static_cast<size_t>(s->info.output_scanline) * w];
    if (comps == 1) {
      JSAMPROW rows[1] = {dst};
      jpeg_read_scanlines(&s->info, rows, 1);
      continue;
    }
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&s->info, rows, 1);
    for (int x = 0; x < w; x++) {
      const unsigned char *p = &row[static_cast<size_t>(x) * 4];
      unsigned k = inverted ? p[3] : 255u - p[3];
      unsigned rgb[3];
      for (int i = 0; i < 3; i++)
        rgb[i] = ((inverted ? p[i] : 255u - p[i]) * k + 127) / 255;
      dst[x] = greyof(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                      static_cast<uint8_t>(rgb[2]));
    }
  }
  jpeg_finish_decompress(&s->info);
  orient(s, w, h);
  bool swap = s->orient >= 5;
  setframe(frame, swap ? h : w, swap ? w : h, s->pixels.data());
  s->done = true;
  return 1;
}

void jpegclose(void *state) {
  auto *s = static_cast<State *>(state);
  jpeg_destroy_decompress(&s->info);
  delete s;
}

}  // namespace

constexpr tyimage_signature jpegsignatures[] = {signature("\xff\xd8\xff"), kEndOfSignatures};

const tyimage_decoder jpegdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "JPEG",
    .extensions = "jpg jpeg jpe jfif",
    .signatures = jpegsignatures,
    .open = jpegopen,
    .read = jpegread,
    .seek = nullptr,
    .close = jpegclose};

}  // namespace ty::image
