// The loader's insides: the format table that probe walks, each signature
// whole and no part of one, and the reading of a file that is shorter than
// the system said.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fixtures.h"
#include "image/formats.h"
#include "image/source.h"

namespace {

using ty::image::Probe;

// The name probe gives: the decoder's, the plugin format's, or "unknown".
std::string probed(const std::string &bytes) {
  // The length goes along with the pointer, so zero bytes inside a signature reach probe instead
  // of ending the input early.
  Probe p = ty::image::probe(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  // A decoder is looked at before a plugin format, and its name stands alone. A format adds its
  // plugin in brackets, so a case's expected text also says which of the two answered: "GIF"
  // against "TIFF (vips)".
  if (p.decoder) return p.decoder->name;
  if (p.format) return std::string(p.format->name) + " (" + p.format->plugin + ")";
  return "unknown";
}

// Takes the length by hand because a string built from a bare literal stops at its first zero
// byte: "II*\0" would lose its fourth byte and become the near miss further down. The count must
// not pass the literal's end.
std::string bytes(const char *s, size_t n) { return std::string(s, n); }

// Each case is the start of a file and the exact name probe must give for it. Whole signatures
// come first, then cut or altered ones that must stay unknown.
TEST(Formats, ProbeNamesEachFormatByItsWholeSignature) {
  // The padding keeps length from deciding a case. With it, a lone 0x47 makes 201 bytes, so there
  // is a byte at offset 188, but it is a dot and not the second sync byte MPEG-TS needs. Cases
  // without padding test input that ends inside a signature.
  std::string pad(200, '.');
  struct Case {
    std::string start;
    const char *name;
  } cases[] = {
      {"\xff\xd8\xff\xe0" + pad, "JPEG"},
      {"\x89PNG\r\n\x1a\n" + pad, "PNG"},
      {"GIF87a" + pad, "GIF"},
      {"GIF89a" + pad, "GIF"},
      {bytes("RIFF\x10\0\0\0WEBPVP8 ", 16) + pad, "WebP"},
      {"P5 8 8 255\n" + pad, "PNM"},
      {"P1\n# comment\n" + pad, "PNM"},
      {"P4#c\n" + pad, "PNM"},
      {"P7\nWIDTH 8\n" + pad, "PNM"},
      {bytes("II*\0", 4) + pad, "TIFF (vips)"},
      {bytes("MM\0*", 4) + pad, "TIFF (vips)"},
      {bytes("\0\0\0\x0cjP  \r\n\x87\n", 12) + pad, "JPEG 2000 (vips)"},
      {"\xff\x4f\xff\x51" + pad, "JPEG 2000 (vips)"},
      {"BM" + pad, "BMP (vips)"},
      {"<?xml version='1.0'?>" + pad, "SVG (vips)"},
      {"<svg" + pad, "SVG (vips)"},
      {bytes("\0\0\0\x1c" "ftypavif", 12) + pad, "AVIF (vips)"},
      {bytes("\0\0\0\x1c" "ftypheic", 12) + pad, "HEIF (vips)"},
      {bytes("\0\0\0\x1c" "ftypmif1", 12) + pad, "HEIF (vips)"},
      {"YUV4MPEG2 W8 H8\n" + pad, "YUV4MPEG2 (ffmpeg)"},
      {"\x1a\x45\xdf\xa3" + pad, "Matroska (ffmpeg)"},
      {bytes("RIFF\x10\0\0\0AVI LIST", 16) + pad, "AVI (ffmpeg)"},
      {"OggS" + pad, "Ogg (ffmpeg)"},
      {"FLV\x01" + pad, "FLV (ffmpeg)"},
      {bytes("\0\0\1\xba", 4) + pad, "MPEG (ffmpeg)"},
      {"\x47" + std::string(187, '.') + "\x47" + pad, "MPEG-TS (ffmpeg)"},
      {bytes("\0\0\0\x1c" "ftypisom", 12) + pad, "MP4 (ffmpeg)"},
      {bytes("\0\0\0\x08" "moov", 8) + pad, "MP4 (ffmpeg)"},
      // Parts of signatures, and their near misses, are no format.
      {bytes("\0\0\0\x0cjP", 6) + pad, "unknown"},
      {bytes("\0\0\0\x0cjP  \r\n\x87", 11), "unknown"},
      {bytes("MM\0", 3), "unknown"},
      {bytes("II*", 3), "unknown"},
      {"\xff\xd8", "unknown"},
      {bytes("RIFF\x10\0\0\0WAVEfmt ", 16) + pad, "unknown"},
      {"P8 8 8\n" + pad, "unknown"},
      {"P5x" + pad, "unknown"},
      {"P5", "unknown"},
      {bytes("P5\0", 3), "unknown"},
      {"\x47" + pad, "unknown"},
      {"just some text\n", "unknown"},
      {"", "unknown"},
  };
  // A failure prints at most the first 16 bytes of the input, which leaves the padding out of most
  // messages.
  for (const Case &c : cases) EXPECT_EQ(probed(c.start), c.name) << c.start.substr(0, 16);
}

// Checks the decoders' own tables rather than their decoding: a signature to be found by,
// extensions, and a seek function exactly where frames can follow one another.
TEST(Formats, EveryBuiltInDecoderHasItsSignaturesAndNoStillOneSeeks) {
  const tyimage_decoder *decoders[] = {&ty::image::jpegdecoder, &ty::image::pngdecoder,
                                       &ty::image::gifdecoder, &ty::image::webpdecoder,
                                       &ty::image::pnmdecoder};
  for (const tyimage_decoder *d : decoders) {
    // The braces make the constant unsigned, so both sides of the comparison have the same
    // signedness.
    EXPECT_EQ(d->version, unsigned{TYIMAGE_DECODER_VERSION}) << d->name;
    // This one must stop the test, since the next line reads the first entry through the pointer.
    ASSERT_NE(d->signatures, nullptr) << d->name;
    EXPECT_GT(d->signatures[0].length, 0u) << d->name;
    EXPECT_NE(std::string(d->extensions), "") << d->name;
    bool animates = d == &ty::image::gifdecoder || d == &ty::image::webpdecoder;
    // Holds in both directions: GIF and WebP must have a seek function, and JPEG, PNG and PNM must
    // leave it null.
    EXPECT_EQ(d->seek != nullptr, animates) << d->name;
  }
}

// Plays a file that shrinks between fstat and the read by handing readregular a size larger than
// the file has.
TEST(Formats, FileShorterThanTheSystemSaidIsAChangeNotAPicture) {
  imagetest::Fixtures fx;
  // The header is 11 bytes and the pixels are 4, so the file holds 15 bytes, the number the
  // messages below count.
  std::string path = fx.write("short.pgm", "P5 2 2 255\n" + std::string(4, '\x80'));
  struct Case {
    off_t claimed;
    const char *says;
  } cases[] = {
      {15, ""},
      {16, "the file changed while it was read (15 of 16 bytes)"},
      {1 << 20, "the file changed while it was read (15 of 1048576 bytes)"},
  };
  for (const Case &c : cases) {
    // Opened anew for each case, so that reading starts at offset 0 and not where the case before
    // left it.
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    // Only the size is replaced, after a real fstat, so the file's type and the other fields stay
    // true.
    st.st_size = c.claimed;
    ty::image::Source source;
    char cause[256] = "";
    bool ok = source.readregular(fd, st, cause, sizeof cause);
    close(fd);
    // An empty message in the table means that the read must succeed. Claiming 15 bytes does;
    // claiming 16 fails for a single missing byte.
    EXPECT_EQ(ok, c.says[0] == 0) << c.claimed;
    EXPECT_STREQ(cause, c.says) << c.claimed;
    if (ok) {
      EXPECT_EQ(source.size, 15u);
    }
  }
}

}  // namespace
