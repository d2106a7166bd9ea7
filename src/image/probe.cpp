// Tells the format of a file from its first bytes: the signatures of the
// built-in decoders, then the table of the formats only the plugins read.
#include <cstring>

#include "image/formats.h"

namespace ty::image {

namespace {

// The built-in decoders, in the order their signatures are tried.
const tyimage_decoder *const builtins[] = {&jpegdecoder, &pngdecoder, &gifdecoder,
                                           &webpdecoder, &pnmdecoder};

bool at(const unsigned char *d, size_t n, unsigned offset, unsigned length, const char *bytes) {
  return n >= static_cast<size_t>(offset) + length &&
         std::memcmp(d + offset, bytes, length) == 0;
}

bool matches(const tyimage_signature &s, const unsigned char *d, size_t n) {
  if (!at(d, n, s.offset, s.length, s.bytes)) return false;
  if (s.length2 && !at(d, n, s.offset2, s.length2, s.bytes2)) return false;
  if (s.then) {
    size_t next = static_cast<size_t>(s.offset) + s.length;
    if (n <= next || d[next] == 0 || !std::strchr(s.then, d[next])) return false;
  }
  return true;
}

constexpr tyimage_signature tiff[] = {signature("II*\0"), signature("MM\0*"), kEndOfSignatures};
constexpr tyimage_signature jpeg2000[] = {signature("\0\0\0\x0cjP  \r\n\x87\n"),
                                          signature("\xff\x4f\xff\x51"), kEndOfSignatures};
constexpr tyimage_signature bmp[] = {signature("BM"), kEndOfSignatures};
constexpr tyimage_signature svg[] = {signature("<?xml"), signature("<svg"), kEndOfSignatures};
constexpr tyimage_signature avif[] = {signature("ftyp", 4, "avif", 8),
                                      signature("ftyp", 4, "avis", 8), kEndOfSignatures};
constexpr tyimage_signature heif[] = {
    signature("ftyp", 4, "heic", 8), signature("ftyp", 4, "heix", 8),
    signature("ftyp", 4, "mif1", 8), signature("ftyp", 4, "msf1", 8),
    signature("ftyp", 4, "heim", 8), signature("ftyp", 4, "heis", 8), kEndOfSignatures};
constexpr tyimage_signature yuv4mpeg[] = {signature("YUV4MPEG2"), kEndOfSignatures};
constexpr tyimage_signature matroska[] = {signature("\x1a\x45\xdf\xa3"), kEndOfSignatures};
constexpr tyimage_signature avi[] = {signature("RIFF", 0, "AVI ", 8), kEndOfSignatures};
constexpr tyimage_signature ogg[] = {signature("OggS"), kEndOfSignatures};
constexpr tyimage_signature flv[] = {signature("FLV"), kEndOfSignatures};
constexpr tyimage_signature mpeg[] = {signature("\0\0\1\xba"), signature("\0\0\1\xb3"),
                                      kEndOfSignatures};
// A transport stream: packets of 188 bytes, each starting with 0x47.
constexpr tyimage_signature mpegts[] = {signature("\x47", 0, "\x47", 188), kEndOfSignatures};
// ISO media of any other brand, and QuickTime files that start with another atom.
constexpr tyimage_signature isomedia[] = {signature("ftyp", 4), signature("moov", 4),
                                          signature("mdat", 4), signature("wide", 4),
                                          kEndOfSignatures};

// First match wins: the still-picture brands of ISO media come before the rest.
constexpr Otherformat others[] = {
    {"TIFF", "tif tiff", tiff, "vips", false},
    {"JPEG 2000", "jp2 j2k jpf", jpeg2000, "vips", false},
    {"BMP", "bmp", bmp, "vips", false},
    {"SVG", "svg", svg, "vips", false},
    {"AVIF", "avif", avif, "vips", false},
    {"HEIF", "heic heif", heif, "vips", false},
    {"YUV4MPEG2", "y4m", yuv4mpeg, "ffmpeg", true},
    {"Matroska", "mkv webm", matroska, "ffmpeg", false},
    {"AVI", "avi", avi, "ffmpeg", false},
    {"Ogg", "ogv ogg", ogg, "ffmpeg", false},
    {"FLV", "flv", flv, "ffmpeg", false},
    {"MPEG", "mpg mpeg", mpeg, "ffmpeg", false},
    {"MPEG-TS", "ts", mpegts, "ffmpeg", false},
    {"MP4", "mp4 mov m4v", isomedia, "ffmpeg", false},
};

}  // namespace

bool matches(const tyimage_signature *signatures, const unsigned char *data, size_t size) {
  for (const tyimage_signature *s = signatures; s && s->length; s++)
    if (matches(*s, data, size)) return true;
  return false;
}

Probe probe(const unsigned char *d, size_t n) {
  for (const tyimage_decoder *decoder : builtins)
    if (matches(decoder->signatures, d, n)) return {decoder, nullptr};
  for (const Otherformat &f : others)
    if (matches(f.signatures, d, n)) return {nullptr, &f};
  return {nullptr, nullptr};
}

}  // namespace ty::image
