// The direct PNG path: the picture data inflated by libdeflate, rows
// unfiltered in order on this thread while helpers follow behind, making
// them grey (or RGB) and shrinking them.
#include "image/pngdirect.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include <libdeflate.h>

#include "image/bands.h"
#include "image/reduce.h"
#include "image/unfilter.h"

namespace ty::image {
namespace {

// An uninitialised buffer of at least `size` bytes in huge pages where the
// system offers them: the direct path's buffers are large and written once,
// so zeroing them or faulting them in 4 KiB pages would cost more than
// filling them. One smaller than a huge page is an ordinary block (a huge page
// would cost zeroing 2 MiB). Null when memory ran out.
std::unique_ptr<unsigned char, void (*)(void *)> hugebuffer(size_t size) {
  const size_t huge = size_t{2} << 20;
  if (size < huge)
    return {static_cast<unsigned char *>(std::malloc(size ? size : 1)), std::free};
  size_t bytes = (size + huge - 1) / huge * huge;
  std::unique_ptr<unsigned char, void (*)(void *)> p(
      static_cast<unsigned char *>(std::aligned_alloc(huge, bytes)), std::free);
  if (p) madvise(p.get(), bytes, MADV_HUGEPAGE);
  return p;
}

// The zlib stream of the picture: the IDAT chunks' contents, joined (into
// `joined`) only when there are several. Null when memory ran out.
const unsigned char *zlibstream(const PngChunks &chunks, std::vector<unsigned char> &joined) {
  if (chunks.idat.size() == 1) return chunks.idat[0].data;
  try {
    joined.resize(chunks.idatbytes);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  size_t at = 0;
  for (const PngChunks::Piece &p : chunks.idat) {
    std::memcpy(joined.data() + at, p.data, p.size);
    at += p.size;
  }
  return joined.data();
}

}  // namespace

int directchannels(const spng_ihdr &ihdr, bool transparent, const PngChunks &chunks) {
  if (ihdr.bit_depth != 8 || transparent || ihdr.interlace_method != SPNG_INTERLACE_NONE ||
      chunks.cut || chunks.idat.empty())
    return 0;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 0;
  }
}

bool decodedirect(const PngChunks &chunks, size_t w, size_t h, int channels, int k,
                  uint32_t background, bool colour, const Tosrgb *convert, DirectPicture &out) {
  std::vector<unsigned char> joined;
  const unsigned char *z = zlibstream(chunks, joined);
  size_t zsize = chunks.idatbytes;
  if (!z || zsize < 6) return false;
  // zlib header: deflate, no preset dictionary, valid check bits. The
  // checksum at its end is not checked: every chunk's CRC already guards
  // the same bytes, and skipping it saves a pass over the picture.
  if ((z[0] & 0x0f) != 8 || (z[1] & 0x20) || (z[0] << 8 | z[1]) % 31) return false;
  size_t rowbytes = w * static_cast<size_t>(channels);
  size_t want = h * (rowbytes + 1), got = 0, stride = rowbytes + 1;
  size_t outw = reduced(w, k), outh = reduced(h, k);
  // Bytes per pixel handed out; RGB rows at full size are handed out as
  // restored, past their filter bytes, when they need no conversion.
  size_t n = colour && channels >= 3 ? 3 : 1;
  bool asstored = n == 3 && channels == 3 && k == 1 && !convert;
  auto raw = hugebuffer(want + 16);
  // Each output row's own sums, for the helpers; reducerows clears them.
  std::unique_ptr<uint32_t[]> sums;
  if (k > 1) {
    try {
      out.reduced.resize(outw * outh * n);
    } catch (const std::bad_alloc &) {
      return false;
    }
    sums.reset(new (std::nothrow) uint32_t[outw * outh * n]);
    if (!sums) return false;
  } else if (!asstored) {
    out.full = hugebuffer(w * h * n);
    if (!out.full) return false;
  }
  if (!raw) return false;
  std::memset(raw.get() + want, 0, 16);
  // Groups of k rows (of 16 at full size) are handed on as they are
  // restored; the helpers start while the picture inflates.
  size_t rows = k > 1 ? static_cast<size_t>(k) : 16, groups = (h + rows - 1) / rows;
  // Waking the helpers costs a system call, so they are told of restored
  // rows in batches of whole groups, some 32 rows at a time.
  size_t batch = rows * std::max<size_t>(1, 32 / rows);
  std::atomic<bool> good{false}, failed{false}, lost{false};  // lost: a group's memory
  Luma luma(background);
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
    if (failed || asstored) return;
    // The group's rows converted to sRGB, beside the restored ones: those
    // stay as they are, for the rows below them are restored from them.
    std::vector<unsigned char> converted;
    auto rowat = [&](size_t y) -> const unsigned char * {
      const unsigned char *row = raw.get() + y * stride + 1;
      if (!convert) return row;
      unsigned char *to = converted.data() + (y - y0) * rowbytes;
      convert->convert(row, to, w);
      return to;
    };
    if (convert) {
      try {
        converted.resize((y1 - y0) * rowbytes);
      } catch (const std::bad_alloc &) {
        lost = true;
        return;
      }
    }
    if (k == 1) {
      for (size_t y = y0; y < y1; y++) {
        const unsigned char *row = rowat(y);
        if (n == 3)
          colourrow(row, out.full.get() + y * w * 3, w, channels, background);
        else
          greyrow(row, out.full.get() + y * w, w, channels, background);
      }
      return;
    }
    const unsigned char *at[kMaxReduction];
    for (size_t y = y0; y < y1; y++) at[y - y0] = rowat(y);
    if (n == 3)
      reducerowsrgb(at, static_cast<int>(y1 - y0), w, channels, k, background,
                    &sums[g * outw * 3], &out.reduced[g * outw * 3]);
    else
      reducerows(at, static_cast<int>(y1 - y0), w, channels, k, luma, &sums[g * outw],
                 &out.reduced[g * outw]);
  };
  // Rows handed out as stored need no helpers.
  following(h, groups, asstored ? 0 : w * h, produce, [&](size_t g) { return (g + 1) * rows; },
            consume);
  if (!good || lost) return false;
  out.channels = static_cast<int>(n);
  if (asstored) {
    out.full = std::move(raw);
    out.pixels = out.full.get() + 1;
    out.stride = static_cast<int>(stride);
  } else {
    out.pixels = k > 1 ? out.reduced.data() : out.full.get();
    out.stride = static_cast<int>(outw * n);
  }
  out.width = static_cast<int>(outw);
  out.height = static_cast<int>(outh);
  return true;
}

}  // namespace ty::image
