// JPEG: files cut short or damaged show the rows that decoded, with a
// warning; progressive files with too many scans are refused; at an eighth a
// progressive file reads only its DC scans, in less memory, and shows as its
// sequential twin; turned files show as their picture turned; CMYK files
// give the grey of the RGB picture they were made from.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "decoding.h"
#include "fixtures.h"

using imagetest::decode;
using imagetest::Decoded;
using imagetest::Fixtures;
using ty::image::jpegdecoder;

namespace {

class Jpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  Fixtures fx;
};

// One scan of a JPEG file: where its SOS marker is, where its data starts and
// where the data ends (at the next marker).
struct Scan {
  size_t marker, data, end;
};

std::vector<Scan> scansof(const std::string &jpeg) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  std::vector<Scan> out;
  size_t i = 2;
  while (i + 4 <= jpeg.size() && byte(i) == 0xff && byte(i + 1) != 0xd9) {
    size_t next = i + 2 + (byte(i + 2) << 8 | byte(i + 3));
    if (byte(i + 1) == 0xda) {
      size_t end = next;
      // Stuffed bytes (FF 00) and restart markers belong to the data.
      while (end + 1 < jpeg.size() &&
             !(byte(end) == 0xff && byte(end + 1) != 0 && (byte(end + 1) & 0xf8) != 0xd0))
        end++;
      out.push_back({i, next, end});
      next = end;
    }
    i = next;
  }
  return out;
}

double mean(const std::vector<unsigned char> &v) {
  return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The rows read in part: a number from a warning "... R of H rows".
int rowsof(const std::string &warning) {
  std::smatch m;
  return std::regex_search(warning, m, std::regex("(\\d+) of \\d+ rows")) ? std::stoi(m[1]) : -1;
}

constexpr int kBackground = 200;

TEST_F(Jpeg, FileCutShortShowsTheRowsThatDecoded) {
  // Dark greys (below 160) on a background of 200: rows left to the
  // background stand out. Baseline rows are final as soon as they decode;
  // a progressive file's first scan gives every row its first picture.
  const std::string picture =
      "convert -seed 4 -size 256x192 plasma:fractal +level 0%,60% -quality 90 ";
  ASSERT_TRUE(fx.make(picture + "-interlace none base.jpg"));
  ASSERT_TRUE(fx.make(picture + "-interlace JPEG prog.jpg"));
  const std::string base = imagetest::readfile(fx.path("base.jpg"));
  const std::string prog = imagetest::readfile(fx.path("prog.jpg"));
  std::vector<Scan> b = scansof(base), p = scansof(prog);
  ASSERT_EQ(b.size(), 1u);
  ASSERT_GE(p.size(), 3u);
  const tyimage_options options = {.background = kBackground};
  const Decoded wholebase = decode(jpegdecoder, base, options);
  const Decoded wholeprog = decode(jpegdecoder, prog, options);
  ASSERT_EQ(wholebase.error + wholeprog.error, "");
  ASSERT_EQ(wholebase.warnings[0] + wholeprog.warnings[0], "");

  enum Expect { refused, rows, lessdetail, complete };
  struct Case {
    const char *what;
    bool progressive;
    size_t cut;
    Expect expect;
    std::string warning;  // exact, or a start for the rows
  } cases[] = {
      {"inside the header", false, b[0].marker - 20, refused, "corrupt JPEG file"},
      {"before the data", false, b[0].data, refused, "corrupt JPEG file"},
      {"a third into the data", false, b[0].data + (b[0].end - b[0].data) / 3, rows, ""},
      {"two thirds into the data", false, b[0].data + 2 * (b[0].end - b[0].data) / 3, rows, ""},
      {"without its end marker", false, base.size() - 2, complete,
       "file ends early: its end marker is missing"},
      {"before the data", true, p[0].data, refused, "corrupt JPEG file"},
      {"half into the first scan", true, p[0].data + (p[0].end - p[0].data) / 2, rows, ""},
      {"after the first scan", true, p[1].marker, lessdetail,
       "file ends early after scan 1: shown with less detail"},
      {"half into the last scan", true, p.back().data + (p.back().end - p.back().data) / 2,
       lessdetail,
       "file ends early in scan " + std::to_string(p.size()) + ": shown with less detail"},
      {"without its end marker", true, prog.size() - 2, complete,
       "file ends early: its end marker is missing"},
  };
  int lastrows = 0;
  for (const Case &c : cases) {
    const Decoded &whole = c.progressive ? wholeprog : wholebase;
    std::string what = std::string(c.progressive ? "progressive " : "baseline ") + c.what;
    Decoded d = decode(jpegdecoder, (c.progressive ? prog : base).substr(0, c.cut), options);
    if (c.expect == refused) {
      EXPECT_TRUE(d.frames.empty()) << what;
      EXPECT_EQ(d.error.rfind(c.warning, 0), 0u) << what << ": " << d.error;
      continue;
    }
    ASSERT_EQ(d.error, "") << what;
    ASSERT_EQ(d.frames.size(), 1u) << what;
    ASSERT_EQ(d.framew, 256);
    ASSERT_EQ(d.frameh, 192);
    if (c.expect == complete) {
      EXPECT_EQ(d.warnings[0], c.warning) << what;
      EXPECT_EQ(d.frames, whole.frames) << what;
      continue;
    }
    if (c.expect == lessdetail) {
      EXPECT_EQ(d.warnings[0], c.warning) << what;
      EXPECT_NEAR(mean(d.frames[0]), mean(whole.frames[0]), 3) << what;
      for (int y = 0; y < 192; y++)
        EXPECT_LT(mean(d.row(0, y)), 180) << what << " row " << y;
      continue;
    }
    // Rows up to the cut hold the picture (final ones for a baseline file),
    // those after it the background.
    int n = rowsof(d.warnings[0]);
    EXPECT_EQ(d.warnings[0], "file ends early: " + std::to_string(n) + " of 192 rows") << what;
    ASSERT_GT(n, 0) << what;
    ASSERT_LT(n, 192) << what;
    if (!c.progressive) {
      EXPECT_GT(n, lastrows) << what << ": the rows grow with the data";
    }
    lastrows = n;
    for (int y = 0; y < 192; y++) {
      std::vector<unsigned char> row = d.row(0, y);
      if (y >= n)
        EXPECT_EQ(row, std::vector<unsigned char>(256, kBackground)) << what << " row " << y;
      else if (c.progressive)
        EXPECT_LT(*std::max_element(row.begin(), row.end()), 180) << what << " row " << y;
      else
        EXPECT_EQ(row, whole.row(0, y)) << what << " row " << y;
    }
  }
}

TEST_F(Jpeg, DamagedDataShowsTheRowsBeforeTheDamage) {
  ASSERT_TRUE(fx.make("convert -seed 4 -size 256x192 plasma:fractal +level 0%,60% -quality 90 "
                      "-interlace none base.jpg"));
  const std::string base = imagetest::readfile(fx.path("base.jpg"));
  std::vector<Scan> b = scansof(base);
  ASSERT_EQ(b.size(), 1u);
  const tyimage_options options = {.background = kBackground};
  const Decoded whole = decode(jpegdecoder, base, options);

  // A marker in the middle of the data: the rows after it are lost.
  std::string marked = base;
  marked.replace((b[0].data + b[0].end) / 2, 2, "\xff\xd0");
  Decoded d = decode(jpegdecoder, marked, options);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.warnings[0], m,
                               std::regex("corrupt JPEG data after row (\\d+) \\(premature end of "
                                          "data segment\\)")))
      << d.warnings[0];
  int n = std::stoi(m[1]);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 192);
  for (int y = 0; y < 192; y++)
    EXPECT_EQ(d.row(0, y), y < n ? whole.row(0, y) : std::vector<unsigned char>(256, kBackground))
        << "row " << y;

  // A second scan where a baseline file has one: the picture is whole.
  std::string twice = base.substr(0, b[0].end) + base.substr(b[0].marker, b[0].end - b[0].marker) +
                      base.substr(b[0].end);
  d = decode(jpegdecoder, twice, options);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames, whole.frames);
  EXPECT_EQ(d.warnings[0].rfind("corrupt JPEG data after the picture (", 0), 0u) << d.warnings[0];
}

TEST_F(Jpeg, ProgressiveFileWithTooManyScansIsRefused) {
  // One scan of a progressive file repeated: each repeat makes the decoder
  // go over the whole picture again, with a few bytes of data.
  ASSERT_TRUE(fx.make("convert -seed 4 -size 256x192 plasma:fractal -quality 90 -interlace JPEG "
                      "prog.jpg"));
  const std::string prog = imagetest::readfile(fx.path("prog.jpg"));
  std::vector<Scan> p = scansof(prog);
  ASSERT_GE(p.size(), 5u);
  const Scan &last = p.back();
  std::string scan = prog.substr(last.marker, last.end - last.marker);
  auto repeated = [&](size_t total) {
    std::string more;
    for (size_t i = p.size(); i < total; i++) more += scan;
    return prog.substr(0, last.end) + more + prog.substr(last.end);
  };
  struct Case {
    size_t scans;
    std::string error, warning;
  } cases[] = {
      {p.size(), "", ""},
      {200, "", "corrupt JPEG data "},
      {201, "too many JPEG scans (more than 200)", ""},
      {5000, "too many JPEG scans (more than 200)", ""},
  };
  for (const Case &c : cases) {
    Decoded d = decode(jpegdecoder, repeated(c.scans));
    EXPECT_EQ(d.error, c.error) << c.scans << " scans";
    EXPECT_EQ(d.frames.size(), c.error.empty() ? 1u : 0u) << c.scans << " scans";
    if (d.frames.empty()) continue;
    if (c.warning.empty())
      EXPECT_EQ(d.warnings[0], "") << c.scans << " scans";
    else
      EXPECT_EQ(d.warnings[0].substr(0, c.warning.size()), c.warning) << c.scans << " scans";
  }
}

// A copy of a JPEG file whose EXIF block records `orientation`.
std::string withorientation(const std::string &jpeg, int orientation) {
  // A little-endian TIFF header and one directory entry: tag 0x0112, SHORT, 1.
  const char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                       static_cast<char>(orientation), 0, 0, 0, 0, 0, 0, 0};
  std::string app1 = std::string("Exif\0\0", 6) + std::string(tiff, sizeof tiff);
  size_t length = app1.size() + 2;
  return jpeg.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xff) + app1 + jpeg.substr(2);
}

// Options of a decode: at full size or at a minimum, in grey or in colour.
tyimage_options optionsfor(int minwidth, int minheight, bool colour) {
  tyimage_options o{};
  o.minwidth = minwidth;
  o.minheight = minheight;
  o.colour = colour;
  o.background = kBackground;
  return o;
}

class JpegTools : public Jpeg {
 protected:
  void SetUp() override {
    Jpeg::SetUp();
    if (!imagetest::have("cjpeg") || !imagetest::have("jpegtran"))
      GTEST_SKIP() << "cjpeg and jpegtran are not installed";
  }
};

TEST_F(JpegTools, ProgressiveFileAtAnEighthShowsAsItsSequentialTwin) {
  // jpegtran writes the same coefficients as one sequential scan, which is
  // decoded whole: at an eighth the progressive file, read from its DC
  // scans alone, must give the same bytes, whatever its script.
  ASSERT_TRUE(fx.make("convert -seed 5 -size 203x141 plasma:fractal s.ppm"));
  ASSERT_TRUE(fx.make("convert s.ppm -colorspace gray s.pgm"));
  fx.write("dcfirst.txt", "0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n");
  // DC scans one component at a time, the chroma first and the luma after
  // some detail, with a refinement of its own.
  fx.write("apart.txt", "1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n1: 1-63, 0, 0;\n0: 0-0, 0, 1;\n"
                        "2: 1-63, 0, 0;\n0: 1-63, 0, 0;\n0: 0-0, 1, 0;\n");
  const char *files[][2] = {
      {"libjpeg's script, 4:2:0", "cjpeg -progressive -sample 2x2 -outfile p.jpg s.ppm"},
      {"libjpeg's script, 4:4:4", "cjpeg -progressive -sample 1x1 -outfile p.jpg s.ppm"},
      {"ImageMagick's", "convert s.ppm -quality 85 -interlace JPEG p.jpg"},
      {"DC first", "cjpeg -scans dcfirst.txt -sample 2x1 -outfile p.jpg s.ppm"},
      {"DC apart", "cjpeg -scans apart.txt -outfile p.jpg s.ppm"},
      {"restart markers", "cjpeg -progressive -restart 1 -outfile p.jpg s.ppm"},
      {"arithmetic coding", "cjpeg -progressive -arithmetic -outfile p.jpg s.ppm"},
      {"grey", "cjpeg -progressive -grayscale -outfile p.jpg s.pgm"},
  };
  for (const auto &file : files) {
    ASSERT_TRUE(fx.make(file[1])) << file[0];
    ASSERT_TRUE(fx.make("jpegtran -outfile b.jpg p.jpg")) << file[0];
    const std::string prog = imagetest::readfile(fx.path("p.jpg"));
    const std::string base = imagetest::readfile(fx.path("b.jpg"));
    ASSERT_GT(scansof(prog).size(), 1u) << file[0];
    ASSERT_EQ(scansof(base).size(), 1u) << file[0];
    for (bool colour : {false, true})
      for (int min : {10, 26, 27}) {  // an eighth, an eighth just, a quarter
        const tyimage_options o = optionsfor(min, min * 2 / 3, colour);
        std::string what = std::string(file[0]) + (colour ? " in colour" : " in grey") +
                           " at " + std::to_string(min);
        Decoded p = decode(jpegdecoder, prog, o), b = decode(jpegdecoder, base, o);
        ASSERT_EQ(p.error + b.error, "") << what;
        ASSERT_EQ(p.frames.size(), 1u) << what;
        EXPECT_EQ(p.framew, min < 27 ? 26 : 51) << what;
        EXPECT_EQ(p.warnings, b.warnings) << what;
        EXPECT_EQ(p.channels, b.channels) << what;
        EXPECT_EQ(p.frames, b.frames) << what;
      }
  }
}

TEST_F(Jpeg, ProgressiveFileAtAnEighthTakesItsDcValuesOnly) {
  // Whole coefficient blocks of this picture take 3 x 256 x 192 x 128 bytes
  // (18 MB); a DC value a block, a fiftieth of that.
  ASSERT_TRUE(fx.make("convert -seed 5 -size 512x384 plasma:fractal -resize 2048x1536! "
                      "-quality 90 -sampling-factor 1x1 -interlace JPEG big.jpg"));
  const std::string prog = imagetest::readfile(fx.path("big.jpg"));
  for (bool colour : {false, true}) {
    const tyimage_options o = optionsfor(256, 192, colour);
    EXPECT_TRUE(imagetest::within(size_t{8} << 20, [&] {
      Decoded d = decode(jpegdecoder, prog, o);
      return d.error.empty() && d.framew == 256 && d.warnings[0].empty();
    })) << (colour ? "colour" : "grey");
  }
}

TEST_F(Jpeg, ProgressiveFileCutOrDamagedAtAnEighthSaysWhatItLacks) {
  // The DC scans read alone give what the whole file gives, messages
  // included, when anything is amiss in them or the file is cut; damage
  // only in detail scans is never read at an eighth.
  ASSERT_TRUE(fx.make("convert -seed 4 -size 256x192 plasma:fractal +level 0%,60% -quality 90 "
                      "-interlace JPEG prog.jpg"));
  const std::string prog = imagetest::readfile(fx.path("prog.jpg"));
  std::vector<Scan> p = scansof(prog);
  ASSERT_GE(p.size(), 5u);
  auto marked = [&](size_t at) {
    std::string s = prog;
    s.replace(at, 2, "\xff\xd0");
    return s;
  };
  const Scan &first = p[0], &last = p.back();
  const tyimage_options eighth = optionsfor(32, 24, false);
  const Decoded whole = decode(jpegdecoder, prog, eighth);
  ASSERT_EQ(whole.warnings[0], "");
  struct Case {
    const char *what;
    std::string bytes;
    std::string warning;  // the start of it
  } cases[] = {
      {"cut in the first scan", prog.substr(0, (first.data + first.end) / 2), "file ends early: "},
      {"cut after the first scan", prog.substr(0, p[1].marker),
       "file ends early after scan 1: shown with less detail"},
      {"cut in the last scan", prog.substr(0, (last.data + last.end) / 2),
       "file ends early in scan " + std::to_string(p.size())},
      {"without its end marker", prog.substr(0, prog.size() - 2),
       "file ends early: its end marker is missing"},
      {"damaged in the first scan", marked((first.data + first.end) / 2),
       "corrupt JPEG data after row "},
  };
  for (const Case &c : cases) {
    Decoded d = decode(jpegdecoder, c.bytes, eighth);
    ASSERT_EQ(d.error, "") << c.what;
    ASSERT_EQ(d.frames.size(), 1u) << c.what;
    EXPECT_EQ(d.warnings[0].rfind(c.warning, 0), 0u) << c.what << ": " << d.warnings[0];
  }
  EXPECT_EQ(decode(jpegdecoder, prog.substr(0, prog.size() - 2), eighth).frames, whole.frames);
  // Damage in the DC refinement, a later scan of the file than of the DC
  // scans: named by its place in the file, as read whole.
  auto byte = [&](size_t i) { return static_cast<unsigned char>(prog[i]); };
  size_t refine = 0;
  for (size_t i = 0; i < p.size(); i++) {
    size_t n = byte(p[i].marker + 4);
    if (byte(p[i].marker + 5 + 2 * n) == 0 && byte(p[i].marker + 7 + 2 * n) >> 4) refine = i;
  }
  ASSERT_GT(refine, 1u);
  const std::string refined = marked((p[refine].data + p[refine].end) / 2);
  std::string full = decode(jpegdecoder, refined, optionsfor(0, 0, false)).warnings[0];
  EXPECT_EQ(full.rfind("corrupt JPEG data in scan " + std::to_string(refine + 1) + " (", 0), 0u)
      << full;
  EXPECT_EQ(decode(jpegdecoder, refined, eighth).warnings[0], full);
  // A false marker in the last detail scan: read whole, the file says so; at
  // an eighth that scan is not read, and the picture is whole.
  const std::string late = marked((last.data + last.end) / 2);
  EXPECT_NE(decode(jpegdecoder, late, optionsfor(0, 0, false)).warnings[0], "");
  Decoded d = decode(jpegdecoder, late, eighth);
  EXPECT_EQ(d.warnings[0], "");
  EXPECT_EQ(d.frames, whole.frames);
}

TEST_F(Jpeg, TurnedFileShowsAsItsPictureTurned) {
  // Each orientation, sequential and progressive, at full size and at an
  // eighth, in grey and in colour, and cut short (the rows it lacks are the
  // background where they show): the picture read unturned, then turned.
  ASSERT_TRUE(fx.make("convert -seed 6 -size 203x141 plasma:fractal -quality 90 base.jpg"));
  ASSERT_TRUE(fx.make("convert base.jpg -quality 90 -interlace JPEG prog.jpg"));
  const std::string base = imagetest::readfile(fx.path("base.jpg"));
  const std::string prog = imagetest::readfile(fx.path("prog.jpg"));
  // With a colour profile (Adobe RGB's, from libgs-common), which each strip
  // is converted by as it comes.
  ASSERT_TRUE(fx.make("convert base.jpg -profile /usr/share/color/icc/ghostscript/a98.icc "
                      "-quality 90 -interlace JPEG profiled.jpg"));
  const std::string profiled = imagetest::readfile(fx.path("profiled.jpg"));
  std::vector<Scan> b = scansof(base);
  ASSERT_EQ(b.size(), 1u);
  const std::string cut = base.substr(0, b[0].data + (b[0].end - b[0].data) * 2 / 3);
  struct File {
    const char *what;
    const std::string &bytes;
  } files[] = {{"sequential", base}, {"progressive", prog}, {"cut", cut}, {"profiled", profiled}};
  for (const File &f : files)
    for (bool colour : {false, true})
      for (int min : {0, 20})
        for (int orientation = 1; orientation <= 8; orientation++) {
          std::string what = std::string(f.what) + (colour ? " in colour" : " in grey") + " at " +
                             std::to_string(min) + ", orientation " + std::to_string(orientation);
          tyimage_options o = optionsfor(min, min, colour);
          Decoded d = decode(jpegdecoder, withorientation(f.bytes, orientation), o);
          o.noorientation = 1;
          Decoded plain = decode(jpegdecoder, f.bytes, o);
          ASSERT_EQ(d.error + plain.error, "") << what;
          ASSERT_EQ(d.frames.size(), 1u) << what;
          bool swap = orientation >= 5;
          EXPECT_EQ(d.framew, swap ? plain.frameh : plain.framew) << what;
          EXPECT_EQ(d.warnings, plain.warnings) << what;
          EXPECT_EQ(d.frames[0], imagetest::turned(plain.frames[0], plain.framew, plain.frameh,
                                                   plain.channels, orientation))
              << what;
        }
}

// A JPEG file of CMYK samples (ink, 0 none) written by libjpeg: with an Adobe
// marker the samples are stored inverted, as Photoshop does.
std::string cmykjpeg(const std::vector<unsigned char> &ink, int width, int height,
                     J_COLOR_SPACE space, bool adobe) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  jpeg_set_quality(&c, 95, TRUE);
  c.write_Adobe_marker = adobe;
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  while (c.next_scanline < c.image_height) {
    const unsigned char *from = &ink[static_cast<size_t>(c.next_scanline) * width * 4];
    for (size_t i = 0; i < row.size(); i++) row[i] = adobe ? 255 - from[i] : from[i];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string bytes(reinterpret_cast<char *>(out), size);
  free(out);
  return bytes;
}

TEST_F(Jpeg, CmykFileGivesTheGreyOfItsRgbSource) {
  // Saturated colours are where the conversions part: the mean grey of each
  // CMYK spelling of the picture is that of its RGB file within 1%.
  ASSERT_TRUE(fx.make("convert -seed 9 -size 160x120 plasma:red-blue -quality 95 rgb.jpg"));
  ASSERT_TRUE(fx.make("convert rgb.jpg -colorspace CMYK -quality 95 magick.jpg"));
  ASSERT_TRUE(fx.make("convert rgb.jpg -colorspace CMYK -depth 8 cmyk:ink.raw"));
  std::string raw = imagetest::readfile(fx.path("ink.raw"));
  ASSERT_EQ(raw.size(), 160u * 120 * 4);
  std::vector<unsigned char> ink(raw.begin(), raw.end());
  Decoded rgb = decode(jpegdecoder, imagetest::readfile(fx.path("rgb.jpg")));
  ASSERT_EQ(rgb.error, "");
  double want = mean(rgb.frames[0]);
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"ImageMagick's (Adobe, YCCK)", imagetest::readfile(fx.path("magick.jpg"))},
      {"plain CMYK", cmykjpeg(ink, 160, 120, JCS_CMYK, false)},
      {"Adobe CMYK", cmykjpeg(ink, 160, 120, JCS_CMYK, true)},
      {"Adobe YCCK", cmykjpeg(ink, 160, 120, JCS_YCCK, true)},
  };
  for (const Case &c : cases) {
    Decoded d = decode(jpegdecoder, c.bytes);
    ASSERT_EQ(d.error, "") << c.what;
    ASSERT_EQ(d.frames.size(), 1u) << c.what;
    EXPECT_EQ(d.warnings[0], "") << c.what;
    EXPECT_NEAR(mean(d.frames[0]), want, want * 0.01) << c.what;
  }
}

}  // namespace
