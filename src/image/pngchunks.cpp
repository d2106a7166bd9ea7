// The chunk walk shared by the PNG decoders, and the stream libspng reads.
#include "image/pngchunks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include <libdeflate.h>

#include "image/profile.h"

namespace ty::image {
namespace {

uint32_t bigendian(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void putbigendian(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// Appends bytes to the stream, joining them to the piece before when they
// follow it in memory (the common case: a file with nothing left out).
void pass(PngChunks &out, const unsigned char *data, size_t size) {
  if (!out.stream.empty() && out.stream.back().data + out.stream.back().size == data)
    out.stream.back().size += size;
  else
    out.stream.push_back({data, size});
}

// Keeps a chunk that tells the picture's colours: the chunk at `chunk` (its
// length first), of `length` bytes of contents, when its checksum is right.
void colourchunk(PngChunks &out, const unsigned char *chunk, size_t length) {
  const unsigned char *type = chunk + 4, *data = chunk + 8;
  auto is = [&](const char *name, bool wanted) {
    return wanted && std::memcmp(type, name, 4) == 0 &&
           libdeflate_crc32(0, type, length + 4) == bigendian(data + length);
  };
  if (is("iCCP", !out.iccp.data)) {
    out.iccp = {data, length};
  } else if (is("sRGB", length == 1)) {
    out.srgb = true;
  } else if (is("gAMA", length == 4 && !out.gama)) {
    out.gama = bigendian(data);
  } else if (is("cHRM", length == 32 && !out.haschrm)) {
    out.haschrm = true;
    for (int i = 0; i < 8; i++) out.chrm[i] = bigendian(data + 4 * i);
  } else if (is("cICP", length == 4 && !out.hascicp)) {
    out.hascicp = true;
    std::memcpy(out.cicp, data, 4);
  }
}

}  // namespace

bool inflateprofile(const PngChunks::Piece &iccp, std::vector<unsigned char> &profile) {
  // A name of 1 to 79 bytes, its zero, method 0 (deflate), then zlib data.
  const unsigned char *end = iccp.data + iccp.size;
  const unsigned char *zero = iccp.data ? static_cast<const unsigned char *>(
                                              std::memchr(iccp.data, 0, std::min<size_t>(iccp.size, 80)))
                                        : nullptr;
  if (!zero || zero == iccp.data || end - zero < 2 || zero[1] != 0) return false;
  const unsigned char *z = zero + 2;
  size_t zsize = static_cast<size_t>(end - z), got = 0;
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  if (!d) return false;
  // Room for the common sizes first, then for the largest allowed.
  libdeflate_result rc = LIBDEFLATE_INSUFFICIENT_SPACE;
  for (size_t room : {size_t{64} << 10, kMaxProfile}) {
    try {
      profile.resize(room);
    } catch (const std::bad_alloc &) {
      break;
    }
    rc = libdeflate_zlib_decompress(d, z, zsize, profile.data(), room, &got);
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) break;
  }
  libdeflate_free_decompressor(d);
  profile.resize(rc == LIBDEFLATE_SUCCESS ? got : 0);
  return rc == LIBDEFLATE_SUCCESS;
}

bool walkchunks(const unsigned char *file, size_t size, PngChunks &out, char *error,
                size_t errorsize) {
  pass(out, file, std::min<size_t>(size, 8));
  if (size < 8) {
    out.cut = true;
    return true;
  }
  bool seen = false;  // an IDAT chunk
  for (size_t at = 8;;) {
    size_t left = size - at;
    if (left < 8) {  // no IEND, not even a whole chunk header
      out.cut = true;
      break;
    }
    bool idat = std::memcmp(file + at + 4, "IDAT", 4) == 0;
    if (seen && !idat) break;
    size_t length = bigendian(file + at);
    if (left < 12 || length > left - 12) {
      // The file ends inside this chunk. What there is of an IDAT chunk's
      // contents goes on, with its true length and checksum.
      out.cut = true;
      if (idat) {
        size_t have = std::min(length, left - 8);
        unsigned char *head = out.made, *crc = out.made + 8;
        putbigendian(head, static_cast<uint32_t>(have));
        std::memcpy(head + 4, "IDAT", 4);
        uint32_t sum = libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), file + at + 8, have);
        putbigendian(crc, sum);
        pass(out, head, 8);
        pass(out, file + at + 8, have);
        pass(out, crc, 4);
        out.idat.push_back({file + at + 8, have});
        out.idatbytes += have;
        seen = true;
      }
      break;
    }
    if (idat) {
      if (libdeflate_crc32(0, file + at + 4, length + 4) != bigendian(file + at + 8 + length)) {
        std::snprintf(error, errorsize, "corrupt PNG file (picture data fails its checksum)");
        return false;
      }
      out.idat.push_back({file + at + 8, length});
      out.idatbytes += length;
      seen = true;
    }
    if (!seen) colourchunk(out, file + at, length);
    // Critical chunks have an upper-case first letter; of the others only
    // tRNS changes the picture.
    bool critical = !(file[at + 4] & 0x20);
    if (critical || std::memcmp(file + at + 4, "tRNS", 4) == 0) pass(out, file + at, length + 12);
    if (std::memcmp(file + at + 4, "IEND", 4) == 0) return true;
    at += length + 12;
  }
  if (seen) {
    unsigned char *end = out.made + 12;
    std::memcpy(end, "\0\0\0\0IEND\xae\x42\x60\x82", 12);
    pass(out, end, 12);
  }
  return true;
}

bool plainheader(const unsigned char *file, size_t size, spng_ihdr &ihdr) {
  // The signature (which chose this decoder), then IHDR: length 13, checksum.
  if (size < 8 + 25 || bigendian(file + 8) != 13 || std::memcmp(file + 12, "IHDR", 4) != 0 ||
      libdeflate_crc32(0, file + 12, 17) != bigendian(file + 29))
    return false;
  const unsigned char *h = file + 16;
  uint32_t w = bigendian(h), hh = bigendian(h + 4);
  int type = h[9];
  if (w == 0 || hh == 0 || w > (1u << 16) || hh > (1u << 16) || h[8] != 8 ||
      !(type == 0 || type == 2 || type == 4 || type == 6) || h[10] || h[11] || h[12])
    return false;
  // Up to the picture data: ancillary chunks but tRNS, which libspng is never
  // given, and no other critical one.
  for (size_t at = 33; at + 8 <= size;) {
    const unsigned char *type4 = file + at + 4;
    if (std::memcmp(type4, "IDAT", 4) == 0) break;
    if (!(type4[0] & 0x20) || std::memcmp(type4, "tRNS", 4) == 0) return false;
    size_t length = bigendian(file + at);
    if (length > size - at - 8) return false;
    at += length + 12;
  }
  ihdr = spng_ihdr{};
  ihdr.width = w;
  ihdr.height = hh;
  ihdr.bit_depth = 8;
  ihdr.color_type = static_cast<uint8_t>(type);
  return true;
}

int readchunks(spng_ctx *, void *user, void *dest, size_t length) {
  auto *c = static_cast<PngChunks *>(user);
  auto *to = static_cast<unsigned char *>(dest);
  while (length) {
    if (c->piece == c->stream.size()) return SPNG_IO_EOF;
    const PngChunks::Piece &p = c->stream[c->piece];
    size_t n = std::min(length, p.size - c->offset);
    std::memcpy(to, p.data + c->offset, n);
    to += n;
    length -= n;
    c->offset += n;
    if (c->offset == p.size) {
      c->piece++;
      c->offset = 0;
    }
  }
  return 0;
}

}  // namespace ty::image
