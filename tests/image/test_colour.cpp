// Colour frames: every decoder's red, green and blue against a reference
// decoder's (ImageMagick, libjpeg's djpeg, FFmpeg), the reduced paths against
// an area average of the reference in linear light, alpha composited channel
// by channel, and grey pictures that stay grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyimage.h"

using imagetest::Fixtures;

namespace {

double tolinear(double v) {
  v /= 255;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double toencoded(double l) {
  l = std::clamp(l, 0.0, 1.0);
  return 255 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}

// A frame as read: rows packed, `channels` bytes a pixel.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;
  double aspect = 0;  // the frame's pixelaspect
  int at(int x, int y, int c) const {
    return pixels[(static_cast<size_t>(y) * width + x) * channels + c];
  }
  bool operator==(const Picture &) const = default;
};

struct Read {
  std::string error;
  std::vector<Picture> frames;
};

Read read(const std::string &path, tyimage_options options, int limit = 100) {
  Read r;
  char error[1024];
  tyimage *im = tyimage_open(path.c_str(), &options, error, sizeof error);
  if (!im) {
    r.error = error;
    return r;
  }
  tyimage_frame f;
  int rc;
  while (static_cast<int>(r.frames.size()) < limit && (rc = tyimage_read(im, &f)) == 1) {
    Picture p{f.width, f.height, f.channels, {}, f.pixelaspect};
    for (int y = 0; y < f.height; y++) {
      const unsigned char *row = f.pixels + static_cast<size_t>(y) * f.stride;
      p.pixels.insert(p.pixels.end(), row, row + static_cast<size_t>(f.width) * f.channels);
    }
    r.frames.push_back(p);
  }
  if (rc < 0) r.error = tyimage_error(im);
  tyimage_close(im);
  return r;
}

// Reference values of a picture, red, green and blue 0..255 per pixel.
struct Reference {
  int width = 0, height = 0;
  std::vector<double> rgb;
  double at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// RGBA bytes (w x h, frame after frame) made RGB onto a grey in linear light.
Reference over(const std::string &rgba, int w, int h, int background, int frame = 0) {
  Reference r{w, h, {}};
  size_t n = static_cast<size_t>(w) * h;
  if (rgba.size() < (frame + 1) * n * 4) return r;
  for (size_t i = frame * n * 4; i < (frame + 1) * n * 4; i += 4) {
    double a = static_cast<unsigned char>(rgba[i + 3]) / 255.0;
    for (int c = 0; c < 3; c++)
      r.rgb.push_back(toencoded(tolinear(static_cast<unsigned char>(rgba[i + c])) * a +
                                tolinear(background) * (1 - a)));
  }
  return r;
}

// The reference shrunk by k in blocks (partial at the far edges), each
// channel averaged in linear light.
Reference blocks(const Reference &full, int k, int down = 0) {
  int ky = down ? down : k;
  Reference r{(full.width + k - 1) / k, (full.height + ky - 1) / ky, {}};
  for (int y = 0; y < r.height; y++)
    for (int x = 0; x < r.width; x++)
      for (int c = 0; c < 3; c++) {
        double sum = 0;
        int n = 0;
        for (int j = y * ky; j < std::min(full.height, (y + 1) * ky); j++)
          for (int i = x * k; i < std::min(full.width, (x + 1) * k); i++, n++)
            sum += tolinear(full.at(i, j, c));
        r.rgb.push_back(toencoded(sum / n));
      }
  return r;
}

// The largest difference of any channel of a colour frame from the
// reference; 1000 when their sizes or channels differ.
double worst(const Picture &p, const Reference &r) {
  if (p.channels != 3 || p.width != r.width || p.height != r.height ||
      r.rgb.size() != p.pixels.size())
    return 1000;
  double most = 0;
  for (size_t i = 0; i < p.pixels.size(); i++)
    most = std::max(most, std::fabs(p.pixels[i] - r.rgb[i]));
  return std::round(most * 1e6) / 1e6;  // whole levels stay whole
}

// The pixels of a binary PPM (P6, eight bits) as a reference.
Reference ppm(const std::string &bytes) {
  Reference r;
  int maxval = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &used) != 3 ||
      maxval != 255)
    return r;
  for (size_t i = static_cast<size_t>(used) + 1; i < bytes.size(); i++)
    r.rgb.push_back(static_cast<unsigned char>(bytes[i]));
  return r;
}

class Colour : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  // ImageMagick's RGBA of a file (every frame of an animation, coalesced).
  std::string magick(const std::string &file, const std::string &options = "") const {
    if (!fx.make("convert " + file + " " + options + " -depth 8 rgba:ref.rgba")) return "";
    return imagetest::readfile(fx.path("ref.rgba"));
  }
  Fixtures fx;
};

// A colourful picture at an odd size, and the same with alpha falling from
// opaque on the left to transparent on the right.
const std::string kPlasma = "convert -seed 4 -size 61x37 plasma:fractal ";
const std::string kAlpha =
    "\\( -size 37x61 gradient:white-black -rotate 90 \\) -compose copy_opacity -composite ";

// The colour type a PNG file's header gives, and whether it has a tRNS chunk.
int pngtype(const std::string &png) { return png.size() > 25 ? png[25] : -1; }
bool hastrns(const std::string &png) { return png.find("tRNS") != std::string::npos; }

TEST_F(Colour, EveryDecoderGivesTheReferenceColours) {
  struct Case {
    const char *file;
    bool alpha;
    const char *options;  // how the file is written
    double tolerance;
    const char *reference = "";  // what ImageMagick's reading needs
  } cases[] = {
      {"rgb.png", false, "-define png:color-type=2", 0},          // the direct path
      {"rgba.png", true, "-define png:color-type=6", 1},          // the direct path
      {"rgbtrns.png", true, "-channel A -threshold 50% +channel -define png:color-type=2", 1},
      {"PNG8:pal.png", false, "-colors 200", 0},
      {"PNG8:paltrns.png", true, "-colors 200", 1},
      {"rgb16.png", false, "-depth 16 -define png:color-type=2", 1},
      {"rgba16.png", true, "-depth 16 -define png:color-type=6", 2},
      {"laced.png", false, "-interlace PNG -define png:color-type=2", 0},
      {"lacedrgba.png", true, "-interlace PNG -define png:color-type=6", 1},
      {"photo.jpg", false, "-quality 90", 1},
      {"progressive.jpg", false, "-quality 90 -interlace JPEG", 1},
      {"444.jpg", false, "-quality 90 -sampling-factor 1x1", 1},
      {"cmyk.jpg", false, "-colorspace CMYK -quality 95", 2, "-colorspace sRGB"},
      {"pal.gif", false, "", 0},
      {"lossless.webp", true, "-define webp:lossless=true", 1},
      {"lossy.webp", false, "-quality 80", 1},
      {"raw.ppm", false, "", 0},
      {"plain.ppm", false, "-compress none", 0},
      {"wide.ppm", false, "-depth 16", 1},
      {"rgb.tiff", false, "", 0},   // the vips plugin
      {"rgba.tiff", true, "", 1},   // the vips plugin
  };
  for (const Case &c : cases) {
    std::string file = c.file;
    std::string out = file;
    if (file.rfind("PNG8:", 0) == 0) file = file.substr(5);
    ASSERT_TRUE(fx.make(kPlasma + (c.alpha ? kAlpha : "") + "-depth 8 " + c.options + " " + out))
        << file;
    std::string bytes = imagetest::readfile(fx.path(file));
    if (file == "rgbtrns.png" || file == "paltrns.png") {
      EXPECT_TRUE(hastrns(bytes)) << file;
    }
    if (file.find("pal.png") != std::string::npos) {
      EXPECT_EQ(pngtype(bytes), 3) << file;
    }
    Read r = read(fx.path(file), {.background = 60, .colour = 1});
    ASSERT_EQ(r.error, "") << file;
    ASSERT_EQ(r.frames.size(), 1u) << file;
    Reference ref = over(magick(file, c.reference), 61, 37, 60);
    EXPECT_LE(worst(r.frames[0], ref), c.tolerance) << file;
  }
}

TEST_F(Colour, ReducedPngAveragesEachChannelInLinearLight) {
  // The direct path (eight-bit RGB and RGBA, the large one sharing the work
  // among threads) and libspng's (tRNS, 16 bits, interlaced, a palette).
  struct Kind {
    const char *size, *out;
    bool alpha;
    const char *options;
  } kinds[] = {{"61x37", "p.png", false, "-define png:color-type=2"},
               {"61x37", "p.png", true, "-define png:color-type=6"},
               {"61x37", "p.png", true,
                "-channel A -threshold 50% +channel -define png:color-type=2"},
               {"61x37", "p.png", true, "-depth 16 -define png:color-type=6"},
               {"61x37", "p.png", true, "-interlace PNG -define png:color-type=6"},
               {"61x37", "PNG8:p.png", false, "-colors 200"},
               {"1201x701", "p.png", false, "-define png:color-type=2"},
               {"1201x701", "p.png", true, "-define png:color-type=6"}};
  for (const Kind &kind : kinds) {
    std::string size = kind.size;
    std::string alpha = "\\( -size " + size + " gradient:white-black \\) -compose copy_opacity "
                        "-composite ";
    ASSERT_TRUE(fx.make("convert -seed 9 -size " + size + " plasma:fractal " +
                        (kind.alpha ? alpha : "") + "-depth 8 " + kind.options + " " + kind.out));
    int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
    Reference full = over(magick("p.png"), w, h, 200);
    for (int k : {2, 3, 7}) {
      std::string what = size + " " + kind.options + " by " + std::to_string(k);
      Read r = read(fx.path("p.png"), {.minwidth = w / k, .minheight = h / k, .background = 200,
                                       .colour = 1});
      ASSERT_EQ(r.error, "") << what;
      EXPECT_LE(worst(r.frames.at(0), blocks(full, k)), 1) << what;
    }
  }
}

TEST_F(Colour, ReducedJpegIsLibjpegsScaledDecode) {
  if (!imagetest::have("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  ASSERT_TRUE(fx.make("convert -seed 2 -size 203x117 plasma:fractal -quality 92 p.jpg"));
  ASSERT_TRUE(fx.make(kPlasma + "-colorspace CMYK -quality 95 cmyk.jpg"));
  struct Case {
    const char *file;
    int minwidth, minheight, scale;
  } cases[] = {{"p.jpg", 100, 50, 2}, {"p.jpg", 51, 30, 4}, {"p.jpg", 20, 10, 8},
               {"cmyk.jpg", 16, 10, 4}};
  for (const Case &c : cases) {
    std::string what = std::string(c.file) + " at 1/" + std::to_string(c.scale);
    ASSERT_TRUE(fx.make("djpeg -dct int -scale 1/" + std::to_string(c.scale) +
                        " -outfile ref.pnm " + c.file));
    std::string pnm = imagetest::readfile(fx.path("ref.pnm"));
    Read r = read(fx.path(c.file), {.minwidth = c.minwidth, .minheight = c.minheight, .colour = 1});
    ASSERT_EQ(r.error, "") << what;
    if (pnm.rfind("P6", 0) == 0) {
      EXPECT_LE(worst(r.frames.at(0), ppm(pnm)), 0) << what;
      continue;
    }
    // djpeg writes CMYK as it is stored: the complement of each ink times
    // black's, as the file's Adobe marker says they are inverted.
    Reference cmyk;
    int maxval = 0, used = 0;
    ASSERT_EQ(std::sscanf(pnm.c_str(), "P7 WIDTH %d HEIGHT %d DEPTH 4 MAXVAL %d TUPLTYPE CMYK "
                                       "ENDHDR%n",
                          &cmyk.width, &cmyk.height, &maxval, &used),
              3)
        << what;
    for (size_t i = static_cast<size_t>(used) + 1; i + 3 < pnm.size(); i += 4) {
      double k = static_cast<unsigned char>(pnm[i + 3]);
      for (int ch = 0; ch < 3; ch++)
        cmyk.rgb.push_back(std::floor((static_cast<unsigned char>(pnm[i + ch]) * k + 127) / 255));
    }
    EXPECT_LE(worst(r.frames.at(0), cmyk), 0) << what;
  }
}

TEST_F(Colour, AlphaIsCompositedChannelByChannelInLinearLight) {
  // Each channel is its linear light times alpha plus the background's times
  // the rest, encoded: half-transparent red on black is 188 red, 0 green.
  struct Case {
    int r, g, b, a, background;
    int want[3];
  } cases[] = {
      {255, 0, 0, 128, 0, {188, 0, 0}},       {255, 0, 0, 128, 255, {255, 187, 187}},
      {0, 128, 255, 64, 170, {149, 161, 196}}, {40, 200, 90, 204, 60, {45, 183, 85}},
      {10, 20, 30, 0, 99, {99, 99, 99}},       {10, 20, 30, 255, 99, {10, 20, 30}},
  };
  int n = 0;
  for (const Case &c : cases) {
    char colour[64];
    std::snprintf(colour, sizeof colour, "rgba(%d,%d,%d,%.6f)", c.r, c.g, c.b, c.a / 255.0);
    for (const char *ext : {".png", "-16.png", "-laced.png", ".webp", ".tiff"}) {
      std::string name = "c" + std::to_string(n++) + ext, options = "-define png:color-type=6 ";
      if (std::string(ext) == "-16.png") options += "-depth 16";
      if (std::string(ext) == "-laced.png") options += "-interlace PNG";
      if (std::string(ext) == ".webp") options = "-define webp:lossless=true";
      ASSERT_TRUE(fx.make(std::string("convert -size 4x4 xc:'") + colour + "' " + options + " " +
                          name));
      Read r = read(fx.path(name), {.background = c.background, .colour = 1});
      ASSERT_EQ(r.error, "") << name;
      const Picture &p = r.frames.at(0);
      ASSERT_EQ(p.channels, 3) << colour << " " << ext;
      for (int ch = 0; ch < 3; ch++)
        EXPECT_NEAR(p.at(1, 1, ch), c.want[ch], 1)
            << colour << " on " << c.background << " " << ext << " channel " << ch;
    }
  }
}

TEST_F(Colour, FilesCutShortShowTheirRowsOverTheBackground) {
  // Stored PNG data, so that half the file is about half the rows; a
  // baseline JPEG; a GIF; each cut at 60% of its bytes. The rows read match
  // the whole file's, the rest is the background grey in every channel. An
  // interlaced PNG shows its whole passes in blocks instead.
  struct Case {
    const char *file, *options;
    int tolerance;
    bool interlaced = false;
  } cases[] = {{"cut.png", "-define png:compression-level=0 -define png:color-type=2", 0},
               {"cutlaced.png", "-define png:compression-level=0 -interlace PNG", 0, true},
               {"cut.jpg", "-quality 90", 1},
               {"cut.gif", "", 0}};
  for (const Case &c : cases) {
    ASSERT_TRUE(fx.make(kPlasma + "-depth 8 " + c.options + " " + c.file)) << c.file;
    Read whole = read(fx.path(c.file), {.background = 77, .colour = 1});
    std::string bytes = imagetest::readfile(fx.path(c.file));
    std::string path =
        fx.write(std::string("part-") + c.file, bytes.substr(0, bytes.size() * 6 / 10));
    Read r = read(path, {.background = 77, .colour = 1});
    ASSERT_EQ(r.error, "") << c.file;
    ASSERT_EQ(r.frames.size(), 1u) << c.file;
    const Picture &p = r.frames[0], &w = whole.frames.at(0);
    ASSERT_EQ(p.channels, 3) << c.file;
    ASSERT_EQ(p.width, 61) << c.file;
    for (int ch = 0; ch < 3; ch++) {
      EXPECT_NEAR(p.at(32, 0, ch), w.at(32, 0, ch), c.tolerance) << c.file;
      if (c.interlaced)  // the last pass, had it come, would fill odd rows
        EXPECT_EQ(p.at(33, 35, ch), p.at(33, 34, ch)) << c.file;
      else
        EXPECT_EQ(p.at(33, 36, ch), 77) << c.file;
    }
  }
}

TEST_F(Colour, GreyPicturesStayGrey) {
  // Asked for colour, a picture stored in grey gives the grey frame it gives
  // without: one channel, the same bytes.
  const std::string grey = kPlasma + "-colorspace gray ";
  struct Case {
    const char *make;
    const char *file;
  } cases[] = {
      {"-define png:color-type=0", "grey.png"},
      {"-depth 16 -define png:color-type=0", "grey16.png"},
      {"-colors 64 -define png:color-type=3", "greypal.png"},
      {"", "grey.jpg"},
      {"", "grey.pgm"},
      {"-compress none", "plain.pgm"},
      {"-threshold 50%", "bits.pbm"},
      {"", "grey.gif"},
      {"", "grey.tiff"},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(fx.make(grey + c.make + " " + c.file)) << c.file;
    Read g = read(fx.path(c.file), {.background = 30}),
         r = read(fx.path(c.file), {.background = 30, .colour = 1});
    ASSERT_EQ(g.error, "") << c.file;
    ASSERT_EQ(g.frames.size(), 1u) << c.file;
    EXPECT_EQ(g.frames[0].channels, 1) << c.file;
    EXPECT_EQ(r.frames, g.frames) << c.file;
  }
  ASSERT_TRUE(fx.make(grey + kAlpha + "-define png:color-type=4 greya.png"));
  Read g = read(fx.path("greya.png"), {.background = 30}),
       r = read(fx.path("greya.png"), {.minwidth = 20, .minheight = 12, .background = 30,
                                       .colour = 1});
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].channels, 1);
  EXPECT_EQ(r.frames[0].width, 21);
  EXPECT_EQ(read(fx.path("greya.png"), {.background = 30, .colour = 1}).frames, g.frames);
  if (!imagetest::have("ffmpeg")) return;
  ASSERT_TRUE(fx.make("ffmpeg -f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v ffv1 "
                      "-pix_fmt gray grey.mkv"));
  Read v = read(fx.path("grey.mkv"), {}), vc = read(fx.path("grey.mkv"), {.colour = 1});
  ASSERT_EQ(v.error, "");
  ASSERT_EQ(v.frames.size(), 5u);
  EXPECT_EQ(vc.frames, v.frames);
}

TEST_F(Colour, GifTurnsColourAtItsFirstColourfulFrame) {
  // Written by hand, so that which frame brings colour is known: a screen of
  // four greys (black, 85, 170, white), a grey frame over the whole 4 x 4
  // screen, then a 2 x 2 frame at (1, 1) with a local map of red, green,
  // (transparent) and blue, disposed to the background, then one white
  // pixel at the origin.
  std::string map = std::string("\xff\0\0\0\xff\0\0\0\0\0\0\xff", 12);
  using imagetest::gifframe;
  std::string greys;
  for (int v : {0, 85, 170, 255}) greys += std::string(3, static_cast<char>(v));
  std::string gif = imagetest::gifscreen(4, 4, 2, greys) +
                    gifframe(0, 0, 4, 4, std::vector<int>(16, 1), 1, -1, 2) +
                    gifframe(1, 1, 2, 2, {0, 1, 2, 3}, 2, 2, 2, map) +
                    gifframe(0, 0, 1, 1, {3}, 1, -1, 2) + ";";
  std::string path = fx.write("turns.gif", gif);
  Read r = read(path, {.background = 170, .colour = 1});
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[0].channels, 1);
  EXPECT_EQ(r.frames[0].pixels, std::vector<unsigned char>(16, 85));
  using Rgb = std::vector<int>;
  auto pixel = [&](int f, int x, int y) {
    const Picture &p = r.frames[static_cast<size_t>(f)];
    return Rgb{p.at(x, y, 0), p.at(x, y, 1), p.at(x, y, 2)};
  };
  ASSERT_EQ(r.frames[1].channels, 3);
  EXPECT_EQ(pixel(1, 0, 0), (Rgb{85, 85, 85}));
  EXPECT_EQ(pixel(1, 1, 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(1, 2, 1), (Rgb{0, 255, 0}));
  EXPECT_EQ(pixel(1, 1, 2), (Rgb{85, 85, 85}));  // transparent: the grey frame shows
  EXPECT_EQ(pixel(1, 2, 2), (Rgb{0, 0, 255}));
  ASSERT_EQ(r.frames[2].channels, 3);
  EXPECT_EQ(pixel(2, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel(2, 1, 1), (Rgb{170, 170, 170}));  // the area disposed to the background
  EXPECT_EQ(pixel(2, 2, 2), (Rgb{170, 170, 170}));
  EXPECT_EQ(pixel(2, 3, 3), (Rgb{85, 85, 85}));
  // In grey the same frames are the colours' greys.
  Read g = read(path, {.background = 170});
  ASSERT_EQ(g.frames.size(), 3u);
  EXPECT_EQ(g.frames[1].channels, 1);
  EXPECT_EQ(g.frames[1].at(1, 1, 0), 127);
  EXPECT_EQ(g.frames[1].at(2, 1, 0), 220);
  // After a seek to the start the canvas stays in colour, in the grey frame's greys.
  tyimage_options o{.background = 170, .colour = 1};
  char error[256];
  tyimage *im = tyimage_open(path.c_str(), &o, error, sizeof error);
  ASSERT_NE(im, nullptr);
  tyimage_frame f;
  while (tyimage_read(im, &f) == 1) {
  }
  ASSERT_EQ(tyimage_seek(im, 0), 1);
  ASSERT_EQ(tyimage_read(im, &f), 1);
  EXPECT_EQ(f.channels, 3);
  EXPECT_EQ(f.pixels[3 * 5 + 1], 85);
  tyimage_close(im);
}

// The grey of each pixel of a colour frame: its linear luminance, encoded.
std::vector<double> luminance(const Picture &p) {
  std::vector<double> out;
  for (size_t i = 0; i + 2 < p.pixels.size(); i += 3)
    out.push_back(toencoded(0.2126 * tolinear(p.pixels[i]) + 0.7152 * tolinear(p.pixels[i + 1]) +
                            0.0722 * tolinear(p.pixels[i + 2])));
  return out;
}

TEST_F(Colour, AnimationsGiveColourFramesWithTheirDisposal) {
  // A colour square moving over a colour screen, disposed to the
  // background, kept, and put back. For GIF, ImageMagick's coalesced frames
  // are the reference; its WebP animations are not (it writes frames
  // without their disposal), so there the colour frames must have the grey
  // frames' greys.
  for (const char *dispose : {"Background", "None", "Previous"}) {
    for (const char *ext : {".gif", ".webp"}) {
      std::string name = std::string("anim-") + dispose + ext;
      ASSERT_TRUE(fx.make(std::string("convert -dispose None -size 12x8 xc:'rgb(30,90,200)' ") +
                          "-dispose " + dispose + " -page +2+1 -size 4x4 xc:'rgb(250,200,20)' " +
                          "-page +6+3 -size 4x4 xc:'rgba(200,20,90,0.5)' " +
                          "-define webp:lossless=true -loop 0 " + name));
      Read r = read(fx.path(name), {.background = 120, .colour = 1}),
           g = read(fx.path(name), {.background = 120});
      ASSERT_EQ(r.error, "") << name;
      ASSERT_EQ(r.frames.size(), 3u) << name;
      ASSERT_EQ(g.frames.size(), 3u) << name;
      std::string ref = magick(name, "-coalesce");
      for (size_t i = 0; i < 3; i++) {
        if (std::string(ext) == ".gif") {
          EXPECT_LE(worst(r.frames[i], over(ref, 12, 8, 120, static_cast<int>(i))), 1)
              << name << " frame " << i;
        }
        std::vector<double> grey = luminance(r.frames[i]);
        ASSERT_EQ(grey.size(), g.frames[i].pixels.size()) << name;
        for (size_t j = 0; j < grey.size(); j++)
          ASSERT_NEAR(grey[j], g.frames[i].pixels[j], 1) << name << " frame " << i << " at " << j;
      }
    }
  }
}

TEST_F(Colour, TheLastFrameKeepsItsChannelsAtTheEnd) {
  // Once an animation has no more frames, the frame last read still stands
  // (a caller goes on showing it), so it must still say it is RGB.
  ASSERT_TRUE(fx.make("convert -size 6x4 xc:'rgb(30,90,200)' xc:'rgb(250,200,20)' -loop 0 "
                      "end.gif"));
  char error[256];
  tyimage_options options{.background = 0, .colour = 1};
  tyimage *im = tyimage_open(fx.path("end.gif").c_str(), &options, error, sizeof error);
  ASSERT_NE(im, nullptr) << error;
  tyimage_frame f{};
  ASSERT_EQ(tyimage_read(im, &f), 1);
  ASSERT_EQ(tyimage_read(im, &f), 1);
  ASSERT_EQ(f.channels, 3);
  EXPECT_EQ(tyimage_read(im, &f), 0);
  EXPECT_EQ(f.channels, 3);
  EXPECT_EQ(f.pixels[0], 250);
  tyimage_close(im);
}

TEST_F(Colour, VideoFramesAreRgbByTheirMatrixAndRange) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // A flat colour through each matrix and range the stream names, against
  // FFmpeg's own reading and the colour it was made from (less what 4:2:0
  // at eight bits keeps): read with another matrix, some channel would be
  // ten levels off.
  struct Case {
    const char *what, *convert;
  } cases[] = {
      {"bt601", "-vf scale=out_color_matrix=bt601:out_range=tv -colorspace smpte170m"},
      {"bt709", "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709"},
      {"full", "-vf scale=out_color_matrix=bt709:out_range=pc -colorspace bt709 -color_range pc"},
  };
  for (const Case &c : cases) {
    std::string name = std::string(c.what) + ".mkv";
    ASSERT_TRUE(fx.make(std::string("ffmpeg -f lavfi -i color=c=0xC83220:size=64x48:rate=25 ") +
                        "-t 0.2 " + c.convert + " -c:v ffv1 -pix_fmt yuv420p " + name))
        << name;
    Read r = read(fx.path(name), {.colour = 1});
    ASSERT_EQ(r.error, "") << name;
    ASSERT_EQ(r.frames.size(), 5u) << name;
    const Picture &p = r.frames.back();
    ASSERT_EQ(p.channels, 3) << name;
    ASSERT_TRUE(
        fx.make("ffmpeg -y -i " + name + " -frames:v 1 -f rawvideo -pix_fmt rgba ref.rgba"));
    EXPECT_LE(worst(p, over(imagetest::readfile(fx.path("ref.rgba")), 64, 48, 0)), 1) << name;
    EXPECT_NEAR(p.at(30, 20, 0), 200, 4) << name;
    EXPECT_NEAR(p.at(30, 20, 1), 50, 4) << name;
    EXPECT_NEAR(p.at(30, 20, 2), 32, 4) << name;
  }
}

TEST_F(Colour, VideoFramesMatchFfmpegsAndShrinkInLinearLight) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Losslessly stored frames of a colour picture, with the chroma at full
  // and at half resolution; FFmpeg's own conversion of the first frame is
  // the reference.
  ASSERT_TRUE(fx.make("convert -seed 6 -size 96x64 plasma:fractal -depth 8 p.png"));
  for (const char *pixels : {"yuv444p", "yuv420p"}) {
    std::string name = std::string(pixels) + ".mkv";
    ASSERT_TRUE(fx.make(std::string("ffmpeg -loop 1 -i p.png -t 0.2 -r 25 -c:v ffv1 -pix_fmt ") +
                        pixels + " " + name));
    ASSERT_TRUE(fx.make("ffmpeg -y -i " + name + " -frames:v 1 -f rawvideo -pix_fmt rgba "
                        "ref.rgba"));
    Reference ref = over(imagetest::readfile(fx.path("ref.rgba")), 96, 64, 0);
    Read r = read(fx.path(name), {.colour = 1}, 1);
    ASSERT_EQ(r.error, "") << name;
    EXPECT_LE(worst(r.frames.at(0), ref), 1) << name;
    // Shrunk by whole factors as the caller's size allows, each block
    // averaged in linear light.
    for (int k : {2, 3, 5}) {
      Read s = read(fx.path(name), {.minwidth = 96 / k, .minheight = 64 / k, .colour = 1}, 1);
      ASSERT_EQ(s.error, "") << name;
      EXPECT_LE(worst(s.frames.at(0), blocks(ref, k)), 1) << name << " by " << k;
      EXPECT_EQ(s.frames.at(0).aspect, 0) << name << " by " << k;
    }
    // Told the shape of the caller's pixels, a video shrinks by a factor
    // across and that over their aspect down, to no less than the caller's
    // size in those pixels; the frame says its pixels' shape.
    struct Shape {
      double aspect;
      int minwidth, minheight, kx, ky;
    } shapes[] = {{0.5, 24, 8, 4, 8}, {0.5, 32, 10, 3, 6}, {0.5, 24, 12, 2, 4},
                  {0.6, 24, 8, 4, 7}, {2, 24, 32, 4, 2}, {1, 24, 16, 4, 4}};
    for (const Shape &c : shapes) {
      Read s = read(fx.path(name), {.minwidth = c.minwidth, .minheight = c.minheight,
                                    .colour = 1, .pixelaspect = c.aspect}, 1);
      ASSERT_EQ(s.error, "") << name;
      EXPECT_LE(worst(s.frames.at(0), blocks(ref, c.kx, c.ky)), 1)
          << name << " by " << c.kx << " x " << c.ky;
      EXPECT_EQ(s.frames.at(0).aspect, c.kx == c.ky ? 0 : double(c.kx) / c.ky)
          << name << " by " << c.kx << " x " << c.ky;
    }
  }
}

}  // namespace
