// Tells the kind of a file from its first bytes.
#include <cstring>

#include "image/decoders.h"

namespace ty::image {

namespace {
bool starts(const unsigned char *d, size_t n, const char *magic, size_t at = 0) {
  size_t m = std::strlen(magic);
  return n >= at + m && std::memcmp(d + at, magic, m) == 0;
}
}  // namespace

Kind probe(const unsigned char *d, size_t n) {
  if (n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Kind::jpeg;
  if (starts(d, n, "\x89PNG\r\n\x1a\n")) return Kind::png;
  if (starts(d, n, "GIF87a") || starts(d, n, "GIF89a")) return Kind::gif;
  if (starts(d, n, "RIFF") && starts(d, n, "WEBP", 8)) return Kind::webp;
  if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
      (d[2] == ' ' || d[2] == '\t' || d[2] == '\n' || d[2] == '\r' || d[2] == '#'))
    return Kind::pnm;
  if (starts(d, n, "YUV4MPEG2")) return Kind::stream;
  // Containers of moving pictures: Matroska and WebM, AVI, Ogg, MPEG streams.
  if (starts(d, n, "\x1a\x45\xdf\xa3") || (starts(d, n, "RIFF") && starts(d, n, "AVI ", 8)) ||
      starts(d, n, "OggS") || starts(d, n, "FLV") ||
      (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && (d[3] == 0xba || d[3] == 0xb3)) ||
      (n >= 189 && d[0] == 0x47 && d[188] == 0x47))
    return Kind::video;
  // ISO media: still-picture brands go to the image library, the rest are video.
  if (starts(d, n, "ftyp", 4)) {
    static const char *const stills[] = {"heic", "heix", "mif1", "msf1", "avif", "avis", "heim", "heis"};
    for (const char *b : stills)
      if (starts(d, n, b, 8)) return Kind::library;
    return Kind::video;
  }
  // QuickTime files without ftyp start with another atom.
  if (starts(d, n, "moov", 4) || starts(d, n, "mdat", 4) || starts(d, n, "wide", 4))
    return Kind::video;
  return Kind::unknown;
}

}  // namespace ty::image
