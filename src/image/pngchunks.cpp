// The chunk walk shared by the PNG decoders, and the stream libspng reads.
#include "image/pngchunks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <isa-l/crc.h>

namespace ty::image {
namespace {

// PNG's CRC-32 (gzip's), of `n` bytes after those `crc` is the CRC of.
uint32_t checksum(uint32_t crc, const unsigned char *p, size_t n) {
  return crc32_gzip_refl(crc, p, n);
}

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

}  // namespace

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
        uint32_t sum = checksum(checksum(0, head + 4, 4), file + at + 8, have);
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
      if (checksum(0, file + at + 4, length + 4) != bigendian(file + at + 8 + length)) {
        std::snprintf(error, errorsize, "corrupt PNG file (picture data fails its checksum)");
        return false;
      }
      out.idat.push_back({file + at + 8, length});
      out.idatbytes += length;
      seen = true;
    }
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
      checksum(0, file + 12, 17) != bigendian(file + 29))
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
