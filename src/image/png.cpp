// PNG through libspng: every bit depth, palettes and transparency, alpha
// composited in linear light onto the caller's background.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>
#include <spng.h>

#include "image/bands.h"
#include "image/formats.h"
#include "image/reduce.h"
#include "image/tone.h"
#include "image/unfilter.h"

namespace ty::image {
namespace {

struct State {
  spng_ctx *ctx = nullptr;
  spng_ihdr ihdr{};
  const unsigned char *file = nullptr;  // the whole file, for the direct path
  size_t filesize = 0;
  uint32_t background = 0;  // linear 0..65535
  int minwidth = 0, minheight = 0;  // the caller's smallest useful size
  int width = 0, height = 0;        // of the direct path's picture
  bool done = false;
  std::vector<unsigned char> raw, pixels;
  // The direct path's grey picture, left uninitialised.
  std::unique_ptr<unsigned char, void (*)(void *)> grey{nullptr, std::free};
};

// An uninitialised buffer of at least `size` bytes in huge pages where the
// system offers them: the direct path's buffers are large and written once,
// so zeroing them or faulting them in 4 KiB pages would cost more than
// filling them. Null when memory ran out.
std::unique_ptr<unsigned char, void (*)(void *)> hugebuffer(size_t size) {
  const size_t huge = size_t{2} << 20;
  size_t bytes = (size + huge - 1) / huge * huge;
  std::unique_ptr<unsigned char, void (*)(void *)> p(
      static_cast<unsigned char *>(std::aligned_alloc(huge, bytes)), std::free);
  if (p) madvise(p.get(), bytes, MADV_HUGEPAGE);
  return p;
}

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

uint32_t bigendian(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The zlib stream of the picture: the IDAT chunks' contents joined (copied
// into `joined` only when there are several), each chunk's CRC checked.
// False on anything unusual, which the general path then reports.
bool idatstream(const unsigned char *file, size_t size, std::vector<unsigned char> &joined,
                const unsigned char *&stream, size_t &streamsize) {
  size_t at = 8, first = 0, count = 0, total = 0;
  bool seen = false;
  for (;;) {
    if (size - at < 12) return false;
    size_t length = bigendian(file + at);
    if (length > size - at - 12) return false;
    bool idat = std::memcmp(file + at + 4, "IDAT", 4) == 0;
    if (!idat && seen) break;
    if (idat) {
      if (libdeflate_crc32(0, file + at + 4, length + 4) != bigendian(file + at + 8 + length))
        return false;
      if (!seen) first = at;
      seen = true;
      count++;
      total += length;
    } else if (std::memcmp(file + at + 4, "IEND", 4) == 0) {
      return false;
    }
    at += length + 12;
  }
  if (count == 1) {
    stream = file + first + 8;
    streamsize = total;
    return true;
  }
  joined.resize(total);
  for (size_t p = first, o = 0; o < total;) {
    size_t length = bigendian(file + p);
    std::memcpy(&joined[o], file + p + 8, length);
    o += length;
    p += length + 12;
  }
  stream = joined.data();
  streamsize = total;
  return true;
}

// Eight-bit, non-interlaced pictures without a tRNS chunk are inflated in one
// call by libdeflate and unfiltered here, which is about twice as fast as the
// general decoder. Rows are restored in order on this thread while helpers
// follow behind, making them grey, and averaged down by `k` when the caller
// shows the picture that much smaller. False when the file is not such a
// picture or anything is amiss; the general path then decodes (and reports) it.
bool direct(State *s, int channels, int k) {
  std::vector<unsigned char> joined;
  const unsigned char *z = nullptr;
  size_t zsize = 0;
  if (!s->file || !idatstream(s->file, s->filesize, joined, z, zsize) || zsize < 6) return false;
  // zlib header: deflate, no preset dictionary, valid check bits.
  if ((z[0] & 0x0f) != 8 || (z[1] & 0x20) || (z[0] << 8 | z[1]) % 31) return false;
  size_t w = s->ihdr.width, h = s->ihdr.height, rowbytes = w * static_cast<size_t>(channels);
  size_t want = h * (rowbytes + 1), got = 0, stride = rowbytes + 1;
  size_t outw = reduced(w, k), outh = reduced(h, k);
  auto raw = hugebuffer(want + 16);
  // Each output row's own sums, for the helpers; reducerows clears them.
  std::unique_ptr<uint32_t[]> sums;
  if (k > 1) {
    s->pixels.resize(outw * outh);
    sums.reset(new (std::nothrow) uint32_t[outw * outh]);
    if (!sums) return false;
  } else {
    s->grey = hugebuffer(w * h);
    if (!s->grey) return false;
  }
  if (!raw) return false;
  std::memset(raw.get() + want, 0, 16);
  // Groups of k rows (of 16 at full size) are handed on as they are
  // restored; the helpers start while the picture inflates.
  size_t rows = k > 1 ? static_cast<size_t>(k) : 16, groups = (h + rows - 1) / rows;
  // Waking the helpers costs a system call, so they are told of restored
  // rows in batches of whole groups, some 32 rows at a time.
  size_t batch = rows * std::max<size_t>(1, 32 / rows);
  std::atomic<bool> good{false}, failed{false};
  Luma luma(s->background);
  auto produce = [&](auto report) {
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    libdeflate_result rc =
        d ? libdeflate_deflate_decompress(d, z + 2, zsize - 2, raw.get(), want, &got)
          : LIBDEFLATE_INSUFFICIENT_SPACE;
    libdeflate_free_decompressor(d);
    good = rc == LIBDEFLATE_SUCCESS && got == want &&
           unfilterrows(raw.get(), rowbytes, h, channels, [&](size_t y, const unsigned char *) {
             if ((y + 1) % batch == 0) report(y + 1);
           });
    // Set before the last report releases every group.
    failed = !good;
  };
  // Once the picture has proved bad the remaining groups are skipped: their
  // rows may never have been written.
  auto consume = [&](size_t g) {
    size_t y0 = g * rows, y1 = std::min(h, y0 + rows);
    if (failed) return;
    if (k == 1) {
      for (size_t y = y0; y < y1; y++)
        togrey(raw.get() + y * stride + 1, s->grey.get() + y * w, w, SPNG_FMT_PNG, channels,
               s->background);
      return;
    }
    const unsigned char *at[kMaxReduction];
    for (size_t y = y0; y < y1; y++) at[y - y0] = raw.get() + y * stride + 1;
    reducerows(at, static_cast<int>(y1 - y0), w, channels, k, luma, &sums[g * outw],
               &s->pixels[g * outw]);
  };
  following(h, groups, w * h, produce, [&](size_t g) { return (g + 1) * rows; }, consume);
  if (!good) return false;
  s->width = static_cast<int>(outw);
  s->height = static_cast<int>(outh);
  return true;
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
  s->minwidth = in->options->minwidth;
  s->minheight = in->options->minheight;
  if (in->fd < 0) {
    s->file = in->data;
    s->filesize = in->size;
  }
  int rc = s->ctx ? spng_set_png_buffer(s->ctx, in->data, in->size) : SPNG_EMEM;
  if (!rc) rc = spng_set_image_limits(s->ctx, 1u << 16, 1u << 16);
  if (!rc) rc = spng_get_ihdr(s->ctx, &s->ihdr);
  if (rc) {
    std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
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
  int k = reduction(w, h, s->minwidth, s->minheight);
  if (depth == 8 && channels && s->ihdr.interlace_method == SPNG_INTERLACE_NONE &&
      direct(s, channels, k)) {
    setframe(frame, s->width, s->height, k > 1 ? s->pixels.data() : s->grey.get());
    s->done = true;
    return 1;
  }
  size_t size = 0;
  int rc = spng_decoded_image_size(s->ctx, fmt, &size);
  int flags = fmt == SPNG_FMT_PNG ? 0 : SPNG_DECODE_TRNS;
  // Rows are made grey one by one; when shrinking, each k of them are
  // averaged into one row of the reduced picture as soon as they are there.
  size_t outw = reduced(w, k), outh = reduced(h, k);
  s->pixels.resize(outw * outh);
  std::vector<unsigned char> block(k > 1 ? w * static_cast<size_t>(k) : 0);
  std::vector<uint32_t> sums(outw);
  Luma luma(s->background);
  auto grey = [&](const unsigned char *row, size_t y) {
    togrey(row, k > 1 ? &block[y % k * w] : &s->pixels[y * w], w, fmt, channels, s->background);
    if (k == 1 || ((y + 1) % k && y + 1 < h)) return;
    const unsigned char *at[kMaxReduction];
    size_t y0 = y / k * k;
    for (size_t j = y0; j <= y; j++) at[j - y0] = &block[(j - y0) * w];
    reducerows(at, static_cast<int>(y + 1 - y0), w, 1, k, luma, sums.data(),
               &s->pixels[y / k * outw]);
  };
  if (!rc && s->ihdr.interlace_method == SPNG_INTERLACE_NONE) {
    // Row by row, so the full-colour picture is never held.
    size_t rowbytes = size / h;
    s->raw.resize(rowbytes);
    rc = spng_decode_image(s->ctx, nullptr, 0, fmt, flags | SPNG_DECODE_PROGRESSIVE);
    for (size_t y = 0; !rc && y < h; y++) {
      rc = spng_decode_row(s->ctx, s->raw.data(), rowbytes);
      if (rc == SPNG_EOI && y + 1 == h) rc = 0;
      if (!rc) grey(s->raw.data(), y);
    }
  } else if (!rc) {
    s->raw.resize(size);
    rc = spng_decode_image(s->ctx, s->raw.data(), size, fmt, flags);
    for (size_t y = 0; !rc && y < h; y++) grey(s->raw.data() + y * (size / h), y);
  }
  if (rc) {
    std::snprintf(error, errorsize, "corrupt PNG file (%s)", spng_strerror(rc));
    return -1;
  }
  setframe(frame, static_cast<int>(outw), static_cast<int>(outh), s->pixels.data());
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
