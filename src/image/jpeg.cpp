// JPEG through libjpeg-turbo: grey straight from the luma or colour as RGB,
// DCT scaling for small targets, CMYK (plain and Adobe-inverted), an ICC
// profile (APP2) applied, and the EXIF orientation.
// A file cut short or damaged shows the rows that decoded, with a warning.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>

#include "image/formats.h"
#include "image/profile.h"

namespace ty::image {
namespace {

// No encoder writes more than a few dozen scans; a file with more is built to
// make the decoder pass over the whole picture again and again.
constexpr int kMaxScans = 200;

// What a libjpeg warning means for the picture.
enum class Sign {
  ignored,  // nothing about the data (an unknown JFIF revision, ...)
  note,     // damage that leaves every sample as the file meant it
  breaks,   // the data of the current scan is lost from here on
  ends,     // the file ends early
};

Sign signof(int code) {
  switch (code) {
    case JWRN_JPEG_EOF: return Sign::ends;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC: return Sign::breaks;
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: return Sign::note;
    default: return Sign::ignored;
  }
}

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool header = true;    // in the header, running out of data is fatal
  bool refused = false;  // `message` says why the file is refused, whole
  // The first damage met in the data, and where: libjpeg goes on with
  // zeros after it, so what follows in its scan is not the picture.
  Sign damage = Sign::ignored;
  char cause[JMSG_LENGTH_MAX];
  bool located = false;     // where the data is missing is known
  int scan = 0;             // the scan it is in (1 is the first)
  JDIMENSION mcurow = 0;    // the row of blocks (iMCU row) it is in
  bool cutsrows = false;    // that scan gives the rows their first data
};

[[noreturn]] void fail(j_common_ptr info) {
  auto *err = reinterpret_cast<ErrorManager *>(info->err);
  info->err->format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// Whether the current scan brings the first data of its rows for a
// component the output needs: then rows it misses have no picture at all.
bool firstdata(j_decompress_ptr d) {
  if (d->Ss != 0 || d->Ah != 0) return false;  // later detail of a progression
  for (int i = 0; i < d->comps_in_scan; i++)
    if (d->cur_comp_info[i]->component_needed) return true;
  return false;
}

// Notes that the data of the current scan is missing from here on.
void locate(ErrorManager *err, j_decompress_ptr d) {
  err->located = true;
  err->scan = d->input_scan_number;
  err->mcurow = d->input_iMCU_row;
  err->cutsrows = d->input_iMCU_row < d->total_iMCU_rows && firstdata(d);
}

// Keeps the first damage (a note only until real damage comes); running out
// while reading the header is an error.
void warn(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto *err = reinterpret_cast<ErrorManager *>(info->err);
  auto *d = reinterpret_cast<j_decompress_ptr>(info);
  Sign sign = signof(info->err->msg_code);
  if (sign == Sign::ignored) return;
  if (err->header && sign >= Sign::breaks) fail(info);
  if (sign == Sign::ends) {
    if (err->damage >= Sign::breaks) return;
    err->damage = sign;
    info->err->format_message(info, err->cause);
    err->scan = d->input_scan_number;
    err->mcurow = d->input_iMCU_row;
    // Huffman decoding reads ahead of its need: the premature end of the
    // data segment, if it follows, says where data is really missing.
    if (d->arith_code) locate(err, d);
    return;
  }
  if (sign == Sign::breaks && err->damage == Sign::ends && !err->located) {
    locate(err, d);
    return;
  }
  if (err->damage >= Sign::breaks || (sign == Sign::note && err->damage == Sign::note)) return;
  err->damage = sign;
  info->err->format_message(info, err->cause);
  if (sign == Sign::breaks) locate(err, d);
}

// Whether every coefficient a progressive file describes has all its bits,
// for the components the output needs (always for a sequential file).
bool fulldetail(j_decompress_ptr d) {
  if (!d->progressive_mode || !d->coef_bits) return true;
  for (int c = 0; c < d->num_components; c++)
    if (d->comp_info[c].component_needed)
      for (int k = 0; k < DCTSIZE2; k++)
        if (d->coef_bits[c][k] != 0) return false;
  return true;
}

// Refuses a file past the scan limit as soon as its next scan starts.
void countscans(j_common_ptr info) {
  auto *d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxScans) return;
  auto *err = reinterpret_cast<ErrorManager *>(info->err);
  std::snprintf(err->message, sizeof err->message, "too many JPEG scans (more than %d)", kMaxScans);
  err->refused = true;
  std::longjmp(err->jump, 1);
}

// The EXIF orientation (1 to 8), 1 when the file records none.
int orientation(j_decompress_ptr info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
    // APP1 also carries other data such as XMP, so a marker counts only with the six-byte Exif
    // header. The length test comes first to keep memcmp inside the marker.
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
  jpeg_progress_mgr progress;
  int orient = 1;
  int channels = 1;  // of the picture handed out: 1 grey, 3 RGB
  uint8_t background = 0;
  bool started = false;  // the rows are being decoded into `pixels`
  bool fulldetail = true;  // every scan the picture needs was read
  bool done = false;
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> row;  // one CMYK row; here so a jump frees it
  // The conversion of the file's colours to sRGB by its ICC profile, when it
  // has one that is not sRGB's; then grey is the luma of the converted RGB,
  // in `rgb`.
  std::unique_ptr<Tosrgb> convert;
  std::vector<unsigned char> rgb;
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
  s->progress.progress_monitor = countscans;
  s->info.progress = &s->progress;
  jpeg_mem_src(&s->info, in->data, static_cast<unsigned long>(in->size));
  if (!in->options->noorientation) jpeg_save_markers(&s->info, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&s->info, JPEG_APP0 + 2, 0xffff);  // ICC profile chunks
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
  s->background = static_cast<uint8_t>(std::clamp(in->options->background, 0, 255));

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
  bool cmyk = cs == JCS_CMYK || cs == JCS_YCCK;
  bool colour = in->options->colour && (cmyk || cs == JCS_YCbCr || cs == JCS_RGB);
  s->channels = colour ? 3 : 1;
  // The profile, assembled by libjpeg from its chunks, for the samples as
  // they are decoded: grey, RGB, or CMYK (inverted as its Adobe marker says).
  JOCTET *icc = nullptr;
  unsigned iccsize = 0;
  if ((cmyk || cs == JCS_YCbCr || cs == JCS_RGB || cs == JCS_GRAYSCALE) &&
      jpeg_read_icc_profile(&s->info, &icc, &iccsize)) {
    Samples samples = cs == JCS_GRAYSCALE       ? Samples::grey8
                      : !cmyk                   ? Samples::rgb8
                      : s->info.saw_Adobe_marker ? Samples::cmykinverted8
                                                : Samples::cmyk8;
    s->convert = Tosrgb::fromicc(icc, iccsize, cs == JCS_GRAYSCALE, samples);
  }
  std::free(icc);
  bool rgb = colour || (s->convert && !cmyk && cs != JCS_GRAYSCALE);
  s->info.out_color_space = cmyk ? JCS_CMYK : rgb ? JCS_RGB : JCS_GRAYSCALE;
  s->info.dct_method = JDCT_ISLOW;
  return s;
}

// Turns the decoded rows (w x h pixels of N bytes) into the picture as shown.
template <size_t N>
void orient(State *s, int w, int h) {
  bool swap = s->orient >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out(static_cast<size_t>(ow) * oh * N);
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
      std::memcpy(&out[(static_cast<size_t>(ty) * ow + tx) * N],
                  &s->pixels[(static_cast<size_t>(y) * w + x) * N], N);
    }
  s->pixels.swap(out);
}

void orient(State *s, int w, int h) {
  if (s->orient == 1) return;
  if (s->channels == 3)
    orient<3>(s, w, h);
  else
    orient<1>(s, w, h);
}

// libjpeg's words for a damage without its "Corrupt JPEG data: " lead.
const char *causeof(const char *message) {
  const char *lead = "Corrupt JPEG data: ";
  size_t n = std::strlen(lead);
  return std::strncmp(message, lead, n) == 0 ? message + n : message;
}

// Hands out the picture decoded up to row `decoded` (of the output), which a
// fatal error with `fatal` as its message may have stopped early. Rows after
// the first damage are the background; the warning says what is missing.
// -1 when no row holds the picture.
int finish(State *s, tyimage_frame *frame, int decoded, const char *fatal, char *error,
           size_t errorsize) {
  const ErrorManager &e = s->err;
  j_decompress_ptr d = &s->info;
  int w = static_cast<int>(d->output_width), h = static_cast<int>(d->output_height);
  long rowsper = static_cast<long>(d->max_v_samp_factor) * d->min_DCT_scaled_size;
  int damaged = e.cutsrows ? static_cast<int>(std::min<long>(h, e.mcurow * rowsper)) : h;
  int good = std::min(damaged, decoded);
  bool bydamage = e.damage >= Sign::breaks && damaged <= decoded;
  if (good <= 0) {
    std::snprintf(error, errorsize, "corrupt JPEG file (%s)", bydamage || !fatal ? e.cause : fatal);
    return -1;
  }
  std::fill(s->pixels.begin() + static_cast<ptrdiff_t>(good) * w * s->channels, s->pixels.end(),
            s->background);
  int height = static_cast<int>(d->image_height);
  int rows = static_cast<int>(std::min<long>(height, static_cast<long>(good) * d->scale_denom));
  if (bydamage && e.damage == Sign::ends && good < h)
    std::snprintf(error, errorsize, "file ends early: %d of %d rows", rows, height);
  else if (bydamage && e.damage == Sign::ends && e.located)
    std::snprintf(error, errorsize, "file ends early in scan %d: shown with less detail", e.scan);
  else if (bydamage && e.damage == Sign::ends && !s->fulldetail)
    std::snprintf(error, errorsize, "file ends early after scan %d: shown with less detail",
                  e.scan);
  else if (bydamage && e.damage == Sign::ends)
    std::snprintf(error, errorsize, "file ends early: its end marker is missing");
  else if (bydamage && good < h)
    std::snprintf(error, errorsize, "corrupt JPEG data after row %d (%s)", rows, causeof(e.cause));
  else if (bydamage)
    std::snprintf(error, errorsize, "corrupt JPEG data in scan %d (%s)", e.scan, causeof(e.cause));
  else if (fatal && good < h)
    std::snprintf(error, errorsize, "corrupt JPEG data after row %d (%s)", rows, fatal);
  else if (fatal)
    std::snprintf(error, errorsize, "corrupt JPEG data after the picture (%s)", fatal);
  else if (e.damage == Sign::note)
    std::snprintf(error, errorsize, "corrupt JPEG data (%s)", causeof(e.cause));
  orient(s, w, h);
  bool swap = s->orient >= 5;
  setframe(frame, swap ? h : w, swap ? w : h, s->pixels.data(), 0, s->channels);
  s->done = true;
  return 1;
}

// The RGB of a CMYK sample: each ink's complement times black's.
void rgbofcmyk(const unsigned char *p, bool inverted, unsigned rgb[3]) {
  unsigned k = inverted ? p[3] : 255u - p[3];
  for (int i = 0; i < 3; i++) rgb[i] = ((inverted ? p[i] : 255u - p[i]) * k + 127) / 255;
}

// The luma of RGB, as an RGB file of the same colours would hold it (ITU-R
// BT.601 weights on the encoded values, as libjpeg's YCbCr).
template <class T>
uint8_t lumaof(const T *rgb) {
  return static_cast<uint8_t>((19595u * rgb[0] + 38470u * rgb[1] + 7471u * rgb[2] + 32768) >> 16);
}

// The luma of a CMYK sample.
uint8_t lumaofcmyk(const unsigned char *p, bool inverted) {
  unsigned rgb[3];
  rgbofcmyk(p, inverted, rgb);
  return lumaof(rgb);
}

int jpegread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->done) return 0;
  s->err.header = false;
  if (setjmp(s->err.jump)) {
    if (s->err.refused) {
      std::snprintf(error, errorsize, "%s", s->err.message);
      return -1;
    }
    // The rows returned before the error are kept.
    int decoded = s->started ? static_cast<int>(s->info.output_scanline) : 0;
    return finish(s, frame, decoded, s->err.message, error, errorsize);
  }
  jpeg_start_decompress(&s->info);
  s->fulldetail = fulldetail(&s->info);
  int w = static_cast<int>(s->info.output_width), h = static_cast<int>(s->info.output_height);
  int comps = s->info.output_components, n = s->channels;
  s->pixels.assign(static_cast<size_t>(w) * h * n, 0);
  s->row.assign(static_cast<size_t>(w) * comps, 0);
  if (s->convert) s->rgb.assign(static_cast<size_t>(w) * 3, 0);
  s->started = true;
  unsigned char *row = s->row.data();
  // Photoshop writes CMYK inverted and says so in its Adobe marker.
  bool inverted = s->info.saw_Adobe_marker;
  while (s->info.output_scanline < s->info.output_height) {
    unsigned char *dst = &s->pixels[static_cast<size_t>(s->info.output_scanline) * w * n];
    if (comps == n) {
      JSAMPROW rows[1] = {dst};
      jpeg_read_scanlines(&s->info, rows, 1);
      if (s->convert) s->convert->convert(dst, dst, static_cast<size_t>(w));
      continue;
    }
    JSAMPROW rows[1] = {row};
    jpeg_read_scanlines(&s->info, rows, 1);
    if (s->convert) {
      // Grey, or RGB from CMYK: the colours in sRGB, and grey their luma.
      unsigned char *rgb = n == 3 ? dst : s->rgb.data();
      s->convert->convert(row, rgb, static_cast<size_t>(w));
      if (n == 1)
        for (int x = 0; x < w; x++) dst[x] = lumaof(rgb + static_cast<size_t>(x) * 3);
      continue;
    }
    if (n == 1) {
      for (int x = 0; x < w; x++) dst[x] = lumaofcmyk(&row[static_cast<size_t>(x) * 4], inverted);
      continue;
    }
    for (int x = 0; x < w; x++, dst += 3) {
      unsigned rgb[3];
      rgbofcmyk(&row[static_cast<size_t>(x) * 4], inverted, rgb);
      for (int i = 0; i < 3; i++) dst[i] = static_cast<unsigned char>(rgb[i]);
    }
  }
  jpeg_finish_decompress(&s->info);
  return finish(s, frame, h, nullptr, error, errorsize);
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
