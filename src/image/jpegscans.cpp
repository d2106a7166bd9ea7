// The DC scans of a progressive JPEG file: a walk over its marker segments
// that follows libjpeg's reading (the checks it makes of each scan header and
// of the progression), keeping what an eighth-size picture needs.
#include "image/jpegscans.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

namespace ty::image {
namespace {

constexpr int kMaxComponents = 4;   // in a scan
constexpr int kMaxBlocksInMcu = 10;  // of an interleaved scan, as libjpeg allows
constexpr int kMaxFrame = kMaxFrameComponents;

struct Component {
  int id, blocks;  // the frame's id, and h * v samples in an interleaved MCU
  int bits[64];    // what libjpeg's coef_bits holds: -1 before any scan
};

struct Walk {
  Walk(const unsigned char *file, size_t bytes, const Need *needs, int count)
      : p(file), size(bytes), needs(needs), count(count) {}
  const unsigned char *p;
  size_t size;
  const Need *needs;
  int count;
  Component comps[kMaxFrame] = {};
  int ncomps = 0;
  bool framed = false;

  unsigned at(size_t i) const { return p[i]; }
  unsigned word(size_t i) const { return p[i] << 8 | p[i + 1]; }

  // The frame header (SOF2 or SOF10) at `i`, `length` bytes after its marker.
  bool frame(size_t i, size_t length) {
    if (framed || length < 8) return false;
    int n = static_cast<int>(at(i + 7));
    if (n != count || length != 8 + 3 * static_cast<size_t>(n)) return false;
    for (int c = 0; c < n; c++) {
      Component &k = comps[c];
      k.id = static_cast<int>(at(i + 8 + 3 * c));
      k.blocks = static_cast<int>((at(i + 9 + 3 * c) >> 4) * (at(i + 9 + 3 * c) & 15));
      for (int &b : k.bits) b = -1;
    }
    ncomps = n;
    framed = true;
    return true;
  }

  // The scan header at `i` (`length` bytes after its marker): false when
  // libjpeg would refuse it or warn of its place in the progression; else
  // the progression moves on, and `kept` tells whether the output needs it.
  bool scan(size_t i, size_t length, bool &kept) {
    if (!framed || length < 3) return false;
    int n = static_cast<int>(at(i + 2));
    if (n < 1 || n > kMaxComponents || length != 6 + 2 * static_cast<size_t>(n)) return false;
    Component *in[kMaxComponents];
    int blocks = 0;
    Need most = Need::none;  // of the scan's components
    for (int j = 0; j < n; j++) {
      int id = static_cast<int>(at(i + 3 + 2 * j)), c = 0;
      while (c < ncomps && comps[c].id != id) c++;
      if (c == ncomps) return false;
      for (int k = 0; k < j; k++)
        if (in[k] == &comps[c]) return false;
      in[j] = &comps[c];
      blocks += comps[c].blocks;
      if (needs[c] > most) most = needs[c];
    }
    if (n > 1 && blocks > kMaxBlocksInMcu) return false;
    int ss = static_cast<int>(at(i + 3 + 2 * n)), se = static_cast<int>(at(i + 4 + 2 * n));
    int ah = static_cast<int>(at(i + 5 + 2 * n) >> 4), al = static_cast<int>(at(i + 5 + 2 * n) & 15);
    bool dc = ss == 0;
    if (dc ? se != 0 : ss > se || se > 63 || n != 1) return false;
    if ((ah != 0 && al != ah - 1) || al > 13) return false;
    for (int j = 0; j < n; j++) {
      int *bits = in[j]->bits;
      if (!dc && bits[0] < 0) return false;  // detail before the DC
      for (int k = ss; k <= se; k++) {
        if (ah != (bits[k] < 0 ? 0 : bits[k])) return false;
        bits[k] = al;
      }
    }
    kept = most == Need::all || (dc && most == Need::dc);
    return true;
  }

  // The end of the entropy-coded data that starts at `i`: the next marker
  // that is not a restart, where libjpeg's decoders stop. `size` when the
  // file ends first.
  size_t dataend(size_t i) const {
    for (; i + 1 < size; i++) {
      if (p[i] != 0xff) continue;
      size_t j = i + 1;
      while (j < size && p[j] == 0xff) j++;  // fill bytes
      if (j == size) return size;
      if (p[j] != 0 && (p[j] & 0xf8) != 0xd0) return j - 1;
      i = j;
    }
    return size;
  }
};

// A coefficient array of DC values, and the window of whole blocks that the
// last access handed out.
struct DcArray {
  JDIMENSION blocks, rows, most;  // blocks a row, rows, rows an access may ask
  JCOEF *dc;                      // rows * blocks, zero before any scan
  JBLOCKARRAY window;             // `most` rows, AC coefficients zero
  JDIMENSION first, count;        // the rows in the window
  bool written;                   // the window may differ from `dc`
};

[[noreturn]] void badaccess(j_common_ptr info) {
  info->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
  info->err->error_exit(info);
  std::abort();  // error_exit does not return
}

jvirt_barray_ptr requestdc(j_common_ptr info, int pool, boolean zero, JDIMENSION blocks,
                           JDIMENSION rows, JDIMENSION most) {
  // libjpeg asks for the arrays of the components in their order.
  auto *d = static_cast<DcDecode *>(info->client_data);
  int c = d->requested++;
  if (c >= d->count) badaccess(info);
  if (d->needs[c] == Need::all) return d->saved.request(info, pool, zero, blocks, rows, most);
  auto *a = static_cast<DcArray *>(info->mem->alloc_small(info, pool, sizeof(DcArray)));
  size_t values = static_cast<size_t>(blocks) * rows;
  a->blocks = blocks;
  a->rows = rows;
  a->most = most;
  a->dc = static_cast<JCOEF *>(info->mem->alloc_large(info, pool, values * sizeof(JCOEF)));
  std::memset(a->dc, 0, values * sizeof(JCOEF));
  a->window = info->mem->alloc_barray(info, pool, blocks, most);
  for (JDIMENSION r = 0; r < most; r++) std::memset(a->window[r], 0, blocks * sizeof(JBLOCK));
  a->first = a->count = 0;
  a->written = false;
  d->arrays[c] = a;
  return reinterpret_cast<jvirt_barray_ptr>(a);
}

JBLOCKARRAY accessdc(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION first,
                     JDIMENSION count, boolean writable) {
  auto *d = static_cast<DcDecode *>(info->client_data);
  int c = 0;
  while (c < d->requested && d->arrays[c] != static_cast<void *>(array)) c++;
  if (c == d->requested) return d->saved.access(info, array, first, count, writable);
  auto *a = reinterpret_cast<DcArray *>(array);
  if (count > a->most || first > a->rows || count > a->rows - first) badaccess(info);
  if (first != a->first || count != a->count) {
    if (a->written)
      for (JDIMENSION r = 0; r < a->count; r++) {
        JCOEF *dc = a->dc + static_cast<size_t>(a->first + r) * a->blocks;
        for (JDIMENSION b = 0; b < a->blocks; b++) dc[b] = a->window[r][b][0];
      }
    for (JDIMENSION r = 0; r < count; r++) {
      const JCOEF *dc = a->dc + static_cast<size_t>(first + r) * a->blocks;
      for (JDIMENSION b = 0; b < a->blocks; b++) a->window[r][b][0] = dc[b];
    }
    a->first = first;
    a->count = count;
    a->written = false;
  }
  a->written = a->written || writable;
  return a->window;
}

}  // namespace

void keepdc(j_decompress_ptr info, DcDecode &decode) {
  if (info->mem->request_virt_barray != requestdc) {
    decode.saved.request = info->mem->request_virt_barray;
    decode.saved.access = info->mem->access_virt_barray;
  }
  info->mem->request_virt_barray = requestdc;
  info->mem->access_virt_barray = accessdc;
  info->client_data = &decode;
  decode.requested = 0;
  for (void *&a : decode.arrays) a = nullptr;
}

void keepall(j_decompress_ptr info, DcDecode &decode) {
  if (info->mem->request_virt_barray != requestdc) return;
  info->mem->request_virt_barray = decode.saved.request;
  info->mem->access_virt_barray = decode.saved.access;
  info->client_data = nullptr;
}

bool dcscans(const unsigned char *file, size_t size, const Need *needs, int count, int maxscans,
             std::vector<unsigned char> &out) {
  if (count < 1 || count > kMaxFrame) return false;
  Walk w(file, size, needs, count);
  if (size < 4 || file[0] != 0xff || file[1] != 0xd8) return false;
  out.assign(file, file + 2);
  int scans = 0;
  bool kept = false;
  for (size_t i = 2;;) {
    if (i + 1 >= size || w.at(i) != 0xff) return false;  // cut, or stray bytes
    size_t m = i + 1;
    while (m < size && w.at(m) == 0xff) m++;
    if (m >= size) return false;
    unsigned marker = w.at(m);
    if (marker == 0xd9) {
      out.push_back(0xff);
      out.push_back(0xd9);
      return kept;
    }
    if (m + 2 >= size) return false;
    // Anything without a length (a second start, a stray restart, TEM) or
    // a DNL is left to libjpeg.
    if (marker == 0 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8) || marker == 0xdc)
      return false;
    size_t length = w.word(m + 1);
    if (length < 2 || m + 1 + length > size) return false;
    size_t next = m + 1 + length;
    bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
               marker != 0xcc;
    if (sof && ((marker != 0xc2 && marker != 0xca) || !w.frame(m + 1, length))) return false;
    if (marker != 0xda) {
      out.insert(out.end(), file + m - 1, file + next);
      i = next;
      continue;
    }
    bool keep = false;
    if (++scans > maxscans || !w.scan(m + 1, length, keep)) return false;
    size_t end = w.dataend(next);
    if (end == size) return false;
    if (keep) {
      out.insert(out.end(), file + m - 1, file + end);
      kept = true;
    }
    i = end;
  }
}

}  // namespace ty::image
