// PNG through libspng: every bit depth, palettes and transparency, in grey or
// in colour, alpha composited in linear light onto the caller's background;
// eight-bit pictures take the direct path (pngdirect.cpp) when they can.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <spng.h>

#include "image/codecs.h"
#include "image/formats.h"
#include "image/pngchunks.h"
#include "image/pngcolour.h"
#include "image/pngdirect.h"
#include "image/reduce.h"
#include "image/tone.h"

namespace ty::image {
namespace {

struct State {
  spng_ctx *ctx = nullptr;
  spng_ihdr ihdr{};
  PngChunks chunks;  // what libspng reads
  uint32_t background = 0;  // linear 0..65535
  unsigned char backgroundgrey = 0;  // the same in sRGB, for rows a file lacks
  int minwidth = 0, minheight = 0;  // the caller's smallest useful size
  bool colour = false;  // the caller asked for colour
  bool done = false;
  std::vector<unsigned char> raw, pixels;
  DirectPicture direct;
};

// One decoded row (of `fmt`, with `channels` stored channels, or RGBA8 when
// 0) made grey. Of 16-bit samples, opaque pixels take their high bytes;
// others are composited at their own depth, by `linear` (linear light of
// each 16-bit value), so a faint alpha keeps its precision.
void togrey(const unsigned char *p, unsigned char *out, size_t n, int fmt, int channels,
            uint32_t background, const uint32_t *linear) {
  if (fmt != SPNG_FMT_RGBA16) {
    greyrow(p, out, n, channels ? channels : 4, background);
    return;
  }
  // Native-endian 16-bit samples; the high byte carries the tone.
  const uint16_t *q = reinterpret_cast<const uint16_t *>(p);
  for (size_t i = 0; i < n; i++, q += 4)
    out[i] = q[3] == 65535 || !linear
                 ? greyover(static_cast<uint8_t>(q[0] >> 8), static_cast<uint8_t>(q[1] >> 8),
                            static_cast<uint8_t>(q[2] >> 8), q[3] >> 8, background)
                 : linear16tosrgb[linearover(luminance(linear[q[0]], linear[q[1]], linear[q[2]]),
                                             q[3], 65535, background)];
}

// The same made RGB, alpha composited channel by channel.
void tocolour(const unsigned char *p, unsigned char *out, size_t n, int fmt, int channels,
              uint32_t background, const uint32_t *linear) {
  if (fmt != SPNG_FMT_RGBA16) {
    colourrow(p, out, n, channels ? channels : 4, background);
    return;
  }
  const uint16_t *q = reinterpret_cast<const uint16_t *>(p);
  for (size_t i = 0; i < n; i++, q += 4, out += 3) {
    if (q[3] != 65535 && linear) {
      for (int c = 0; c < 3; c++)
        out[c] = linear16tosrgb[linearover(linear[q[c]], q[3], 65535, background)];
      continue;
    }
    uint8_t rgb[3] = {static_cast<uint8_t>(q[0] >> 8), static_cast<uint8_t>(q[1] >> 8),
                      static_cast<uint8_t>(q[2] >> 8)};
    colourover(rgb, q[3] >> 8, background, out);
  }
}

// Whether the picture has colour: RGB kinds, and palettes with a colour
// that is not grey (once converted to sRGB by `convert`, when not null).
bool hascolour(spng_ctx *ctx, const spng_ihdr &ihdr, const Tosrgb *convert) {
  if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ||
      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
    return true;
  spng_plte plte;
  if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED || spng_get_plte(ctx, &plte)) return false;
  unsigned char rgba[256][4];
  for (uint32_t i = 0; i < plte.n_entries; i++) {
    const spng_plte_entry &e = plte.entries[i];
    rgba[i][0] = e.red, rgba[i][1] = e.green, rgba[i][2] = e.blue, rgba[i][3] = 255;
  }
  if (convert) convert->convert(rgba, rgba, plte.n_entries);
  for (uint32_t i = 0; i < plte.n_entries; i++)
    if (rgba[i][0] != rgba[i][1] || rgba[i][0] != rgba[i][2]) return true;
  return false;
}

// How rows of eight-bit samples of `channels` (1 to 4) lie.
constexpr Samples kEightBit[4] = {Samples::grey8, Samples::greyalpha8, Samples::rgb8,
                                  Samples::rgba8};

// Adam7's blocks: after `passes` whole passes (1 to 6; 0 for the rows of
// the first one), the pixel at (x & ~(w - 1), y & ~(h - 1)) is the nearest
// one decoded.
constexpr int kPassBlock[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};

// An interlaced picture of `rows` x `rowbytes` (pixels of `bpp` bytes) cut
// after `passes` whole passes: every pixel of the first `rows` rows takes
// the value of the nearest one those passes decoded.
void fillpasses(unsigned char *raw, size_t rowbytes, size_t rows, size_t bpp, int passes) {
  size_t bw = static_cast<size_t>(kPassBlock[passes][0]);
  size_t bh = static_cast<size_t>(kPassBlock[passes][1]);
  for (size_t y = 0; y < rows; y++) {
    unsigned char *row = raw + y * rowbytes;
    const unsigned char *from = raw + (y & ~(bh - 1)) * rowbytes;
    for (size_t x = 0; x < rowbytes / bpp; x++)
      if ((x & ~(bw - 1)) != x || from != row)
        std::memcpy(row + x * bpp, from + (x & ~(bw - 1)) * bpp, bpp);
  }
}

void pngclose(void *state) {
  auto *s = static_cast<State *>(state);
  if (s->ctx) spng_ctx_free(s->ctx);
  delete s;
}

// libspng on the walked chunks, and the header it reads; false with the cause.
bool openspng(State *s, char *error, size_t errorsize) {
  if (!codecs::open(codecs::spng, error, errorsize)) return false;
  // The zlib checksum is not checked: every chunk's CRC already guards the
  // same bytes, and skipping it saves a pass over the picture.
  s->ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
  int rc = s->ctx ? spng_set_png_stream(s->ctx, readchunks, &s->chunks) : SPNG_EMEM;
  if (!rc) rc = spng_set_image_limits(s->ctx, 1u << 16, 1u << 16);
  // The chunks libspng is given are small but for the picture data; these
  // limits hold whatever else might reach it to a few megabytes.
  if (!rc) rc = spng_set_chunk_limits(s->ctx, size_t{1} << 20, size_t{4} << 20);
  if (!rc) rc = spng_get_ihdr(s->ctx, &s->ihdr);
  if (rc) std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
  return !rc;
}

void *pngopen(const tyimage_input *in, tyimage_info *out, char *error, size_t errorsize) {
  auto *s = new (std::nothrow) State;
  if (!s) {
    std::snprintf(error, errorsize, "out of memory");
    return nullptr;
  }
  int bg = std::clamp(in->options->background, 0, 255);
  s->background = srgbtolinear16[bg];
  s->backgroundgrey = static_cast<unsigned char>(bg);
  s->minwidth = in->options->minwidth;
  s->minheight = in->options->minheight;
  s->colour = in->options->colour != 0;
  if (!walkchunks(in->data, in->size, s->chunks, error, errorsize)) {
    pngclose(s);
    return nullptr;
  }
  // A plain picture that the direct path takes needs nothing of libspng,
  // which is then not even loaded; it reads every other header.
  bool plain = !s->chunks.cut && !s->chunks.idat.empty() &&
               plainheader(in->data, in->size, s->ihdr);
  if (!plain && !openspng(s, error, errorsize)) {
    pngclose(s);
    return nullptr;
  }
  if (refusesize(s->ihdr.width, s->ihdr.height, error, errorsize)) {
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
  bool transparent = s->ctx && spng_get_trns(s->ctx, &trns) == 0;
  int type = s->ihdr.color_type, depth = s->ihdr.bit_depth;
  int k = reduction(w, h, s->minwidth, s->minheight);
  // The picture's colours are converted to sRGB as its rows decode, when its
  // colour chunks call for it.
  bool grey = type == SPNG_COLOR_TYPE_GRAYSCALE || type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  if (int channels = directchannels(s->ihdr, transparent, s->chunks)) {
    std::unique_ptr<Tosrgb> convert = pngtosrgb(s->chunks, grey, kEightBit[channels - 1]);
    bool colour = s->colour && hascolour(s->ctx, s->ihdr, nullptr);
    if (decodedirect(s->chunks, w, h, channels, k, s->background, colour, convert.get(),
                     s->direct)) {
      setframe(frame, s->direct.width, s->direct.height, s->direct.pixels, 0,
               s->direct.channels);
      frame->stride = s->direct.stride;
      s->done = true;
      return 1;
    }
  }
  // Anything amiss on the direct path is for libspng to read and name.
  if (!s->ctx && !openspng(s, error, errorsize)) return -1;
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
  std::unique_ptr<Tosrgb> convert =
      pngtosrgb(s->chunks, grey,
                fmt == SPNG_FMT_RGBA16 ? Samples::rgba16
                : channels             ? kEightBit[channels - 1]
                                       : Samples::rgba8);
  bool colour = s->colour && hascolour(s->ctx, s->ihdr, convert.get());
  bool alpha = transparent || type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
               type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  std::vector<uint32_t> linear = fmt == SPNG_FMT_RGBA16 && alpha ? lineartable(65535)
                                                                 : std::vector<uint32_t>();
  const uint32_t *linear16 = linear.empty() ? nullptr : linear.data();
  size_t size = 0;
  int rc = spng_decoded_image_size(s->ctx, fmt, &size);
  int flags = (fmt == SPNG_FMT_PNG ? 0 : SPNG_DECODE_TRNS) | SPNG_DECODE_PROGRESSIVE;
  // Rows are made grey (or RGB, of n bytes a pixel) one by one; when
  // shrinking, each k of them are averaged into one row of the reduced
  // picture as soon as they are there.
  size_t n = colour ? 3 : 1, outw = reduced(w, k), outh = reduced(h, k);
  s->pixels.resize(outw * outh * n);
  std::vector<unsigned char> block(k > 1 ? w * static_cast<size_t>(k) * n : 0);
  std::vector<uint32_t> sums(outw * n);
  Luma luma(s->background);
  auto average = [&](size_t y0, size_t count) {
    const unsigned char *at[kMaxReduction];
    for (size_t j = 0; j < count; j++) at[j] = &block[j * w * n];
    unsigned char *to = &s->pixels[y0 / k * outw * n];
    if (colour)
      reducerowsrgb(at, static_cast<int>(count), w, 3, k, s->background, sums.data(), to);
    else
      reducerows(at, static_cast<int>(count), w, 1, k, luma, sums.data(), to);
  };
  auto userow = [&](unsigned char *row, size_t y) {
    if (convert) convert->convert(row, row, w);
    unsigned char *to = k > 1 ? &block[y % k * w * n] : &s->pixels[y * w * n];
    if (colour)
      tocolour(row, to, w, fmt, channels, s->background, linear16);
    else
      togrey(row, to, w, fmt, channels, s->background, linear16);
    if (k > 1 && ((y + 1) % k == 0 || y + 1 == h)) average(y / k * k, y % k + 1);
  };
  size_t rows = 0;  // rows decoded from the top
  char cause[96] = "";
  if (!rc && s->ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row, so the full-colour picture is never held.
    size_t rowbytes = size / h;
    s->raw.resize(rowbytes);
    rc = spng_decode_image(s->ctx, nullptr, 0, fmt, flags);
    while (!rc && rows < h) {
      rc = spng_decode_row(s->ctx, s->raw.data(), rowbytes);
      if (rc == SPNG_EOI && rows + 1 == h) rc = 0;
      if (!rc) userow(s->raw.data(), rows++);
    }
    if (rc && rows && s->chunks.cut)
      std::snprintf(cause, sizeof cause, "file ends early: %zu of %zu rows", rows, h);
  } else if (!rc) {
    // Rows of the passes in turn, each written where its pixels belong.
    size_t rowbytes = size / h;
    s->raw.resize(size);
    rc = spng_decode_image(s->ctx, nullptr, 0, fmt, flags);
    spng_row_info at{};
    while (!rc) {
      rc = spng_get_row_info(s->ctx, &at);
      if (!rc) rc = spng_decode_row(s->ctx, s->raw.data() + at.row_num * rowbytes, rowbytes);
    }
    if (rc == SPNG_EOI) {
      rc = 0;
      rows = h;
    } else if (s->chunks.cut && (at.pass > 0 || at.scanline_idx > 0)) {
      // Cut short: the whole passes are shown in blocks, or the rows of the
      // first pass when not even that one is whole.
      rows = at.pass > 0 ? h : std::min(h, size_t{at.scanline_idx} * 8);
      fillpasses(s->raw.data(), rowbytes, rows, rowbytes / w, at.pass);
      if (at.pass > 0)
        std::snprintf(cause, sizeof cause, "file ends early: %d of 7 interlace passes", at.pass);
      else
        std::snprintf(cause, sizeof cause, "file ends early: %u of %zu rows of the first pass",
                      at.scanline_idx, (h + 7) / 8);
    }
    for (size_t y = 0; y < rows; y++) userow(s->raw.data() + y * rowbytes, y);
  }
  if (rc && !cause[0]) {
    if (s->chunks.cut)
      std::snprintf(error, errorsize, "corrupt PNG file (file ends before any row)");
    else
      std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
    return -1;
  }
  if (rows < h) {
    // What the file lacks is background; the last output row averages
    // those of its rows that are there.
    if (k > 1 && rows % k) average(rows / k * k, rows % k);
    size_t have = k > 1 ? reduced(rows, k) : rows;
    std::memset(&s->pixels[have * outw * n], s->backgroundgrey, (outh - have) * outw * n);
  }
  std::snprintf(error, errorsize, "%s", cause);
  setframe(frame, static_cast<int>(outw), static_cast<int>(outh), s->pixels.data(), 0,
           static_cast<int>(n));
  s->done = true;
  return 1;
}

}  // namespace

constexpr tyimage_signature pngsignatures[] = {signature("\x89PNG\r\n\x1a\n"), kEndOfSignatures};

const tyimage_decoder pngdecoder = {
    .version = TYIMAGE_DECODER_VERSION,
    .name = "PNG",
    .extensions = "png",
    .signatures = pngsignatures,
    .open = pngopen,
    .read = pngread,
    .seek = nullptr,
    .close = pngclose};

}  // namespace ty::image
