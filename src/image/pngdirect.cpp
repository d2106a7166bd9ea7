// The direct PNG path: the picture data inflated by ISA-L a group of rows at a
// time into a ring of small buffers, each group unfiltered on this thread
// while helpers follow behind, making the groups grey (or RGB) and shrinking
// them.
#include "image/pngdirect.h"

#include <sys/mman.h>

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "image/bands.h"
#include "image/reduce.h"
#include "image/unfilter.h"

namespace ty::image {
namespace {

// An uninitialised buffer of at least `size` bytes in huge pages where the
// system offers them: the direct path's whole pictures are large and written
// once, so zeroing them or faulting them in 4 KiB pages would cost more than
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

// The zlib stream of the picture, the IDAT chunks' contents in turn, inflated
// by ISA-L as far as each call asks. The zlib checksum at its end is not
// checked: every chunk's CRC already guards the same bytes.
class Inflater {
 public:
  explicit Inflater(const PngChunks &chunks) : chunks_(chunks) {}

  // Past the zlib header: deflate, no preset dictionary, valid check bits.
  bool begin() {
    unsigned char head[2];
    for (unsigned char &b : head) {
      while (piece_ < chunks_.idat.size() && at_ == chunks_.idat[piece_].size) next();
      if (piece_ == chunks_.idat.size()) return false;
      b = chunks_.idat[piece_].data[at_++];
    }
    if ((head[0] & 0x0f) != 8 || (head[1] & 0x20) || (head[0] << 8 | head[1]) % 31) return false;
    isal_inflate_init(&state_);
    state_.crc_flag = ISAL_DEFLATE;
    feed();
    return true;
  }

  // The next `n` bytes of the picture into `out`; false when the data is bad
  // or ends first.
  bool fill(unsigned char *out, size_t n) {
    state_.next_out = out;
    state_.avail_out = static_cast<uint32_t>(n);
    while (state_.avail_out)
      if (!step()) return false;
    return true;
  }

  // Whether the deflate data ends where the picture does: nothing more comes
  // out of it, and its last block is finished.
  bool ends() {
    unsigned char extra;
    state_.next_out = &extra;
    state_.avail_out = 1;
    while (step())
      if (!state_.avail_out) return false;
    return state_.block_state == ISAL_BLOCK_FINISH;
  }

 private:
  void next() {
    piece_++;
    at_ = 0;
  }
  // The rest of the current piece as the inflater's input.
  void feed() {
    if (piece_ == chunks_.idat.size()) return;
    const PngChunks::Piece &p = chunks_.idat[piece_];
    state_.next_in = const_cast<unsigned char *>(p.data + at_);
    state_.avail_in = static_cast<uint32_t>(p.size - at_);
    at_ = p.size;
  }
  // One call of the inflater, given the next piece when it has used up the
  // last; false when it fails, or takes and gives nothing (the data ends, or
  // its last block did).
  bool step() {
    if (!state_.avail_in) more();
    uint32_t in = state_.avail_in, out = state_.avail_out;
    if (isal_inflate(&state_) != ISAL_DECOMP_OK) return false;
    return state_.avail_in != in || state_.avail_out != out;
  }
  // The next piece with data; false when none is left.
  bool more() {
    while (piece_ < chunks_.idat.size() && at_ == chunks_.idat[piece_].size) next();
    if (piece_ == chunks_.idat.size()) return false;
    feed();
    return true;
  }

  const PngChunks &chunks_;
  size_t piece_ = 0, at_ = 0;  // the next byte not yet handed to ISA-L
  inflate_state state_;
};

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
  auto in = std::make_unique<Inflater>(chunks);
  if (!in->begin()) return false;
  size_t rowbytes = w * static_cast<size_t>(channels), stride = rowbytes + 1;
  size_t outw = reduced(w, k), outh = reduced(h, k);
  // Bytes per pixel handed out; RGB rows at full size are handed out as
  // restored, past their filter bytes, when they need no conversion, so
  // they are inflated in place, one group after another, into the picture.
  size_t n = colour && channels >= 3 ? 3 : 1;
  bool asstored = n == 3 && channels == 3 && k == 1 && !convert;
  // Groups of k rows (of 16 at full size) are averaged (or converted) as
  // one. The ring holds units of whole groups, a multiple of the rows
  // unfiltering restores together and some 128 KiB, made in turn and
  // handed on.
  size_t rows = k > 1 ? static_cast<size_t>(k) : 16, groups = (h + rows - 1) / rows;
  size_t per = kBandRows / std::gcd(rows, kBandRows);
  per *= std::max<size_t>(1, (size_t{128} << 10) / (per * rows * stride));
  size_t unitrows = per * rows, units = (groups + per - 1) / per;
  size_t work = asstored ? 0 : w * h;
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
  // A slot of the ring: the group's rows after a copy of the restored row
  // above them (where unfiltering finds it), and the padding unfiltering
  // reads past the last. The whole picture when handed out as stored.
  size_t slots = ringslots(threadsfor(work) - 1);
  size_t slotbytes = (unitrows + 1) * stride + 16;
  auto buffer = asstored ? hugebuffer(h * stride + 16) : hugebuffer(slots * slotbytes);
  if (!buffer) return false;
  if (asstored)
    std::memset(buffer.get() + h * stride, 0, 16);
  else
    for (size_t i = 0; i < slots; i++) std::memset(buffer.get() + (i + 1) * slotbytes - 16, 0, 16);
  // Where unit u's first row lies.
  auto rowsof = [&](size_t u) {
    return asstored ? buffer.get() + u * unitrows * stride
                    : buffer.get() + u % slots * slotbytes + stride;
  };
  auto produce = [&](size_t u) {
    unsigned char *first = rowsof(u);
    size_t count = std::min(unitrows, h - u * unitrows);
    if (!in->fill(first, count * stride)) return false;
    if (u > 0 && !asstored)
      std::memcpy(first - stride, rowsof(u - 1) + (unitrows - 1) * stride, stride);
    if (count < unitrows && !asstored) std::memset(first + count * stride, 0, 16);
    if (!unfilterrows(first, rowbytes, count, channels, u > 0, [](size_t, const unsigned char *) {}))
      return false;
    return u + 1 < units || in->ends();
  };
  Luma luma(background);
  std::atomic<bool> lost{false};  // a group's memory for its converted rows
  auto group = [&](size_t g, const unsigned char *first) {
    size_t y0 = g * rows, y1 = std::min(h, y0 + rows);
    // The group's rows converted to sRGB, beside the restored ones: those
    // stay as they are, for the rows below them are restored from them.
    std::vector<unsigned char> converted;
    auto rowat = [&](size_t y) -> const unsigned char * {
      const unsigned char *row = first + (y - y0) * stride;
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
  auto consume = [&](size_t u) {
    if (asstored) return;
    const unsigned char *first = rowsof(u) + 1;
    for (size_t g = u * per; g < std::min(groups, (u + 1) * per); g++)
      group(g, first + (g - u * per) * rows * stride);
  };
  if (!throughring(units, asstored ? units : slots, work, produce, consume) || lost) return false;
  out.channels = static_cast<int>(n);
  if (asstored) {
    out.full = std::move(buffer);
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
