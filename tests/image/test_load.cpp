// Loading: every built-in format and both plugins against pictures made by
// real encoders, their grey tones, frames, orientation, reduced decoding and
// the errors for bad files.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "tyimage.h"

using imagetest::Fixtures;

namespace {

struct Loaded {
  std::string error;
  std::string format;
  int width = 0, height = 0, animated = 0;
  std::vector<std::vector<unsigned char>> frames;
  std::vector<double> delays;
  int framew = 0, frameh = 0;
  unsigned char at(size_t frame, int x, int y) const {
    return frames[frame][static_cast<size_t>(y) * framew + x];
  }
};

// Opens a file (or, with `memory`, those bytes) and reads every frame (at
// most `limit`).
Loaded load(const std::string &path, tyimage_options options = {}, int limit = 100,
            const std::string *memory = nullptr) {
  Loaded l;
  char error[1024];
  tyimage *im = memory ? tyimage_openmemory(memory->data(), memory->size(), path.c_str(),
                                            &options, error, sizeof error)
                       : tyimage_open(path.c_str(), &options, error, sizeof error);
  if (!im) {
    l.error = error;
    return l;
  }
  l.format = tyimage_format(im);
  l.width = tyimage_width(im);
  l.height = tyimage_height(im);
  l.animated = tyimage_animated(im);
  tyimage_frame f;
  int rc;
  while (static_cast<int>(l.frames.size()) < limit && (rc = tyimage_read(im, &f)) == 1) {
    l.framew = f.width;
    l.frameh = f.height;
    std::vector<unsigned char> px;
    for (int y = 0; y < f.height; y++)
      px.insert(px.end(), f.pixels + static_cast<size_t>(y) * f.stride,
                f.pixels + static_cast<size_t>(y) * f.stride + f.width);
    l.frames.push_back(px);
    l.delays.push_back(f.delay);
  }
  if (rc < 0) l.error = tyimage_error(im);
  tyimage_close(im);
  return l;
}

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  Fixtures fx;
};

// Four bands of 16 x 8 pixels: the standard greys 0, 85, 170 and 255.
constexpr const char *kBands =
    "convert -size 16x8 xc:black xc:'rgb(85,85,85)' xc:'rgb(170,170,170)' xc:white +append";

TEST_F(Load, EveryFormatGivesTheBandsOfGreyAtTheirSize) {
  struct Case {
    const char *file, *options, *format;
    int tolerance;
  } cases[] = {
      {"bands.png", "", "PNG", 0},
      {"bands16.png", "-depth 16", "PNG", 0},
      {"PNG8:bandspal.png", "", "PNG", 0},
      {"bandsrgb.png", "-define png:color-type=2", "PNG", 0},
      {"bands.gif", "", "GIF", 0},
      {"bands.webp", "-define webp:lossless=true", "WebP", 0},
      {"bands.jpg", "-quality 95", "JPEG", 3},
      {"bands.ppm", "", "PNM", 0},
      {"bands.pgm", "", "PNM", 0},
      {"bandsascii.pgm", "-compress none", "PNM", 0},
      {"bandsascii.ppm", "-compress none", "PNM", 0},
      {"bands.pbm", "-threshold 50%", "PNM", 0},
      {"bandsascii.pbm", "-threshold 50% -compress none", "PNM", 0},
      {"bands.tiff", "", "libvips", 0},
      {"bands.jp2", "-quality 100", "libvips", 4},
      {"bands.avif", "-quality 100", "libvips", 6},
      {"bands.svg", "", "libvips", 0},
  };
  for (const Case &c : cases) {
    std::string file = c.file;
    if (file.rfind("PNG8:", 0) == 0) file = file.substr(5);
    if (file == "bands.svg")  // four rectangles in the same greys
      fx.write(file, "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='8'>"
                     "<rect width='16' height='8' fill='#000'/>"
                     "<rect x='16' width='16' height='8' fill='#555'/>"
                     "<rect x='32' width='16' height='8' fill='#aaa'/>"
                     "<rect x='48' width='16' height='8' fill='#fff'/></svg>");
    else
      ASSERT_TRUE(fx.make(std::string(kBands) + " " + c.options + " " + c.file)) << c.file;
    Loaded l = load(fx.path(file));
    ASSERT_EQ(l.error, "") << file;
    EXPECT_EQ(l.format, c.format) << file;
    EXPECT_EQ(l.width, 64) << file;
    EXPECT_EQ(l.height, 8) << file;
    EXPECT_EQ(l.animated, 0) << file;
    ASSERT_EQ(l.frames.size(), 1u) << file;
    EXPECT_EQ(l.delays[0], 0) << file;
    bool bits = file.find(".pbm") != std::string::npos;
    const int want[4] = {0, bits ? 0 : 85, bits ? 255 : 170, 255};
    for (int band = 0; band < 4; band++)
      EXPECT_NEAR(l.at(0, band * 16 + 8, 4), want[band], c.tolerance) << file << " band " << band;
    std::string bytes = imagetest::readfile(fx.path(file));
    Loaded m = load("copy", {}, 100, &bytes);
    EXPECT_EQ(m.error, "") << file;
    EXPECT_EQ(m.frames, l.frames) << file << " from memory";
  }
}

TEST_F(Load, PngOfEveryFilterAndKindMatchesItsInterlacedCopy) {
  // Non-interlaced eight-bit files take the direct path; the same pixels
  // written interlaced go through libspng, so the two must agree exactly.
  // FFmpeg writes every row with the filter asked for (ImageMagick's
  // setting only chooses between none and a mix). Fractal noise at an odd
  // size makes every filter matter, fills several IDAT chunks and ends rows
  // mid-word; a picture narrower than the rows restored together checks the
  // band's two ends.
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Kinds without alpha are made without it: ImageMagick would keep the
  // transparent pixels in a tRNS chunk, which sends a file to libspng.
  struct Kind {
    const char *options, *pixels;
    bool alpha;
  } kinds[] = {{"-colorspace gray -define png:color-type=0", "gray", false},
               {"-colorspace gray -define png:color-type=4", "ya8", true},
               {"-define png:color-type=2", "rgb24", false},
               {"-define png:color-type=6", "rgba", true}};
  for (const char *size : {"2x23", "97x61"})
  for (const Kind &kind : kinds) {
    std::string picture = std::string("convert -seed 7 -size ") + size + " plasma:fractal ";
    if (kind.alpha)
      picture += std::string("\\( -size ") + size + " gradient:white-black -rotate 90 -resize " +
                 size + "! \\) -compose copy_opacity -composite ";
    picture += "-depth 8 ";
    ASSERT_TRUE(fx.make(picture + kind.options + " -interlace PNG ref.png")) << kind.options;
    Loaded ref = load(fx.path("ref.png"), {.background = 60});
    ASSERT_EQ(ref.error, "") << kind.options;
    for (const char *filter : {"none", "sub", "up", "avg", "paeth", "mixed"}) {
      std::string make = std::string("ffmpeg -v error -y -i ref.png -pix_fmt ") + kind.pixels +
                         " -pred " + filter + " plain.png";
      ASSERT_TRUE(fx.make(make)) << make;
      Loaded l = load(fx.path("plain.png"), {.background = 60});
      ASSERT_EQ(l.error, "") << make;
      EXPECT_EQ(l.frames, ref.frames) << make;
    }
  }
  // A damaged IDAT byte breaks its CRC: the file is refused, not shown.
  std::string bytes = imagetest::readfile(fx.path("plain.png"));
  size_t idat = bytes.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  bytes[idat + 40] = static_cast<char>(bytes[idat + 40] ^ 0x10);
  Loaded bad = load("damaged.png", {}, 100, &bytes);
  EXPECT_NE(bad.error.find(": corrupt PNG file"), std::string::npos) << bad.error;
}

TEST_F(Load, ColoursBecomeTheirLuminanceAndAlphaMeetsTheBackground) {
  // Expected values: the linear luminance of the colour, encoded as sRGB.
  struct Case {
    const char *colour;
    int background, grey;
  } cases[] = {
      {"rgb(255,0,0)", 0, 127},           {"rgb(0,255,0)", 0, 220},
      {"rgb(0,0,255)", 0, 76},            {"rgb(128,128,128)", 0, 128},
      {"rgba(255,255,255,0.5)", 0, 188},  {"rgba(255,255,255,0.5)", 255, 255},
      {"rgba(0,0,0,0)", 170, 170},        {"rgba(0,0,0,0.5)", 255, 188},
  };
  int n = 0;
  for (const Case &c : cases) {
    for (const char *ext : {".png", ".webp"}) {
      std::string name = "c" + std::to_string(n++) + ext;
      ASSERT_TRUE(fx.make(std::string("convert -size 4x4 xc:'") + c.colour +
                          "' -define webp:lossless=true -define png:color-type=6 " + name));
      tyimage_options o{};
      o.background = c.background;
      Loaded l = load(fx.path(name), o);
      ASSERT_EQ(l.error, "") << name;
      EXPECT_NEAR(l.at(0, 1, 1), c.grey, 1) << c.colour << " on " << c.background << " " << ext;
    }
  }
}

// The durations of the frames of an animated WebP file, in seconds.
std::vector<double> webpdurations(const std::string &d) {
  std::vector<double> out;
  auto le = [&](size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(d[at + i]);
    return v;
  };
  for (size_t i = 12; i + 8 <= d.size();) {
    unsigned n = le(i + 4, 4);
    if (d.compare(i, 4, "ANMF") == 0 && i + 23 <= d.size()) out.push_back(le(i + 20, 3) / 1000.0);
    i += 8 + n + (n & 1);
  }
  return out;
}

TEST_F(Load, AnimationsGiveEveryFrameWithItsDelayAndRestart) {
  const std::string frames =
      "convert -delay 10 -size 8x8 xc:black -delay 20 xc:white -delay 30 xc:'rgb(85,85,85)'";
  ASSERT_TRUE(fx.make(frames + " -loop 0 anim.gif"));
  ASSERT_TRUE(fx.make(frames + " -define webp:lossless=true -loop 0 anim.webp"));
  for (const char *name : {"anim.gif", "anim.webp"}) {
    Loaded l = load(fx.path(name));
    ASSERT_EQ(l.error, "") << name;
    EXPECT_EQ(l.animated, 1) << name;
    ASSERT_EQ(l.frames.size(), 3u) << name;
    const int grey[3] = {0, 255, 85};
    // ImageMagick's WebP writer shifts the delays, so there they are read
    // from the file's frame chunks.
    std::vector<double> delay = {0.1, 0.2, 0.3};
    if (std::string(name) == "anim.webp") delay = webpdurations(imagetest::readfile(fx.path(name)));
    ASSERT_EQ(delay.size(), 3u);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(l.at(i, 4, 4), grey[i]) << name << " frame " << i;
      EXPECT_NEAR(l.delays[i], delay[i], 1e-9) << name << " frame " << i;
    }
    // After the end, a seek to the start gives the first frame again.
    char error[256];
    tyimage_options o{};
    tyimage *im = tyimage_open(fx.path(name).c_str(), &o, error, sizeof error);
    ASSERT_NE(im, nullptr);
    tyimage_frame f;
    while (tyimage_read(im, &f) == 1) {
    }
    EXPECT_EQ(tyimage_read(im, &f), 0);
    ASSERT_EQ(tyimage_seek(im, 0), 1);
    ASSERT_EQ(tyimage_read(im, &f), 1);
    EXPECT_EQ(f.pixels[0], 0) << name;
    tyimage_close(im);
  }
}

// Where the records of a GIF file start: after the header, the screen
// descriptor and the global colour table.
size_t gifrecords(const std::string &gif) {
  unsigned flags = static_cast<unsigned char>(gif.at(10));
  return 13 + (flags & 0x80 ? 3u << ((flags & 7) + 1) : 0);
}

// The file with its screen (the canvas) set to width x height.
std::string withscreen(std::string gif, int width, int height) {
  gif.at(6) = static_cast<char>(width & 0xff);
  gif.at(7) = static_cast<char>(width >> 8);
  gif.at(8) = static_cast<char>(height & 0xff);
  gif.at(9) = static_cast<char>(height >> 8);
  return gif;
}

// A header and screen of width x height with two colours, black and white.
std::string gifhead(int width, int height) {
  return withscreen(std::string("GIF89a\0\0\0\0\x80\0\0\0\0\0\xff\xff\xff", 19), width, height);
}

// A frame of width x height at the origin whose data is the code stream of
// a 1 x 1 picture: only a decoder that honours the claim ever needs more.
std::string gifframe(int width, int height) {
  std::string d("\x2c\0\0\0\0", 5);
  d += {static_cast<char>(width & 0xff), static_cast<char>(width >> 8),
        static_cast<char>(height & 0xff), static_cast<char>(height >> 8), 0};
  return d + std::string("\x02\x02\x44\x01\x00", 5);
}

TEST_F(Load, GifInterlacedAndDisposedFramesComposeAsPlainOnes) {
  // An odd height ends the four interlace passes at different rows.
  const std::string ramp = "convert -size 13x21 gradient:black-white ";
  ASSERT_TRUE(fx.make(ramp + "-interlace GIF laced.gif"));
  ASSERT_TRUE(fx.make(ramp + "-interlace none plain.gif"));
  std::string laced = imagetest::readfile(fx.path("laced.gif"));
  size_t desc = laced.find('\x2c', gifrecords(laced));
  ASSERT_NE(desc, std::string::npos);
  ASSERT_TRUE(laced.at(desc + 9) & 0x40) << "the frame is not interlaced";
  Loaded l = load(fx.path("laced.gif")), p = load(fx.path("plain.gif"));
  ASSERT_EQ(l.error, "");
  ASSERT_EQ(l.frames.size(), 1u);
  EXPECT_EQ(l.frames, p.frames);
  for (int y = 1; y < 21; y++) EXPECT_GT(+l.at(0, 6, y), +l.at(0, 6, y - 1)) << "row " << y;

  // A grey screen, then a white 4 x 4 square at +2+2 with the disposal of the
  // case, then a mostly transparent 4 x 4 frame at the origin whose only
  // pixel, black, is at (0, 0). The third frame shows what the disposal left.
  struct Case {
    const char *dispose;
    int centre;  // at (3, 3) in the third frame
  } cases[] = {{"None", 255}, {"Background", 170}, {"Previous", 85}};
  for (const Case &c : cases) {
    ASSERT_TRUE(fx.make(std::string("convert -dispose None -size 8x8 xc:'rgb(85,85,85)' ") +
                        "-dispose " + c.dispose + " -page +2+2 -size 4x4 xc:white " +
                        "-dispose None -page +0+0 -size 4x4 xc:none -fill black " +
                        "-draw 'point 0,0' -loop 0 dispose.gif"));
    Loaded d = load(fx.path("dispose.gif"), {.background = 170});
    ASSERT_EQ(d.error, "") << c.dispose;
    ASSERT_EQ(d.frames.size(), 3u) << c.dispose;
    EXPECT_EQ(d.at(1, 3, 3), 255) << c.dispose;
    EXPECT_EQ(d.at(1, 1, 1), 85) << c.dispose;
    EXPECT_EQ(d.at(2, 3, 3), c.centre) << c.dispose;
    EXPECT_EQ(d.at(2, 5, 5), c.centre) << c.dispose;
    EXPECT_EQ(d.at(2, 6, 6), 85) << c.dispose;
    EXPECT_EQ(d.at(2, 1, 1), 85) << c.dispose;
    EXPECT_EQ(d.at(2, 0, 0), 0) << c.dispose;
  }
}

// Loads `bytes` in a child process whose address space may grow by at most
// `room` bytes (imagetest::within), and tells whether the child saw `frames`
// frames without error, each with `grey` at its origin.
bool loadswithin(const std::string &bytes, size_t room, size_t frames, int grey) {
  return imagetest::within(room, [&] {
    Loaded l = load("hostile.gif", {}, static_cast<int>(frames) + 1, &bytes);
    bool ok = l.error.empty() && l.frames.size() == frames;
    for (size_t i = 0; ok && i < frames; i++) ok = l.at(i, 0, 0) == grey;
    return ok;
  });
}

TEST_F(Load, GifFramesLargerThanTheScreenAreClippedOrRefusedWithoutTheirMemory) {
  // A frame of 2048 x 2048 whites, repeated a thousand times on a screen of
  // one pixel: 4 GB of pixels for a decoder that keeps frames whole.
  ASSERT_TRUE(fx.make("convert -size 2048x2048 xc:white -delay 4 big.gif"));
  std::string big = imagetest::readfile(fx.path("big.gif"));
  size_t start = gifrecords(big);
  ASSERT_EQ(big.back(), ';');
  std::string frame = big.substr(start, big.size() - 1 - start);
  std::string many = withscreen(big.substr(0, start), 1, 1);
  for (int i = 0; i < 1000; i++) many += frame;
  many += ';';
  EXPECT_TRUE(loadswithin(many, 64 << 20, 1000, 255));

  // A frame larger than the screen shows its top left corner.
  ASSERT_TRUE(fx.make(std::string(kBands) + " bands.gif"));
  std::string small = withscreen(imagetest::readfile(fx.path("bands.gif")), 40, 6);
  Loaded cut = load("small", {}, 100, &small);
  ASSERT_EQ(cut.error, "");
  ASSERT_EQ(cut.frames.size(), 1u);
  EXPECT_EQ(cut.width, 40);
  EXPECT_EQ(cut.frameh, 6);
  EXPECT_EQ(cut.at(0, 8, 5), 0);
  EXPECT_EQ(cut.at(0, 39, 5), 170);

  // Frames claiming more pixels than any picture may have are refused; one
  // after a good frame ends the animation there. A frame without pixels is
  // a frame all the same; a file without any is refused.
  struct Case {
    const char *name;
    std::string bytes;
    size_t frames;
    const char *error;
  } cases[] = {
      {"huge", gifhead(1, 1) + gifframe(65535, 65535) + ";", 0,
       "corrupt GIF file (frame of 65535 x 65535 pixels)"},
      {"wide", gifhead(1, 1) + gifframe(65535, 2000) + ";", 0,
       "corrupt GIF file (frame of 65535 x 2000 pixels)"},
      {"none", gifhead(1, 1) + ";", 0, "corrupt GIF file (no image in the file)"},
      {"second", gifhead(1, 1) + gifframe(1, 1) + gifframe(65535, 65535) + ";", 1, ""},
      {"empty", gifhead(1, 1) + gifframe(0, 0) + gifframe(1, 1) + ";", 2, ""},
  };
  for (const Case &c : cases) {
    Loaded l = load(c.name, {}, 100, &c.bytes);
    EXPECT_EQ(l.frames.size(), c.frames) << c.name;
    EXPECT_EQ(l.error.empty(), *c.error == 0) << c.name << ": " << l.error;
    EXPECT_NE(l.error.find(c.error), std::string::npos) << c.name << ": " << l.error;
    EXPECT_EQ(l.error.find('\n'), std::string::npos) << c.name;
  }
}

uint32_t bigendian(const std::string &d, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v = v << 8 | static_cast<unsigned char>(d[at + i]);
  return v;
}

// The PNG file with the checksum of its chunk at `at` made to fit its bytes.
std::string withchecksum(std::string png, size_t at) {
  uint32_t length = bigendian(png, at), crc = 0xffffffff;
  for (size_t i = at + 4; i < at + 8 + length; i++) {
    crc ^= static_cast<unsigned char>(png[i]);
    for (int bit = 0; bit < 8; bit++) crc = crc >> 1 ^ (crc & 1 ? 0xedb88320 : 0);
  }
  crc = ~crc;
  for (int i = 0; i < 4; i++) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

TEST_F(Load, PngTextAndProfileChunksTakeNoMemory) {
  // An ICC profile and six text chunks, each inflating to 64 MB, before the
  // picture data and again after it: gigabytes for a decoder that inflates
  // them, which none here needs. Eight-bit RGB takes the direct path, the
  // others libspng.
  if (!imagetest::have("python3")) GTEST_SKIP() << "python3 is not installed";
  fx.write("bomb.py", R"(import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
bomb = zlib.compress(bytes(64 << 20), 9)
text = (b"".join(chunk(b"zTXt", b"z%d\0\0" % i + bomb) for i in range(3)) +
        b"".join(chunk(b"iTXt", b"i%d\0\1\0\0\0" % i + bomb) for i in range(3)))
png = open(sys.argv[1], "rb").read()
iend = png.rindex(b"IEND") - 4
open(sys.argv[2], "wb").write(png[:33] + chunk(b"iCCP", b"icc\0\0" + bomb) + text + png[33:iend] +
                              text + png[iend:])
)");
  for (const char *kind : {"-define png:color-type=2", "-depth 16", "PNG8:", "-interlace PNG"}) {
    std::string options = kind, out = "small.png";
    if (options == "PNG8:") options = "", out = "PNG8:small.png";
    ASSERT_TRUE(fx.make("convert -size 64x32 xc:'rgb(85,85,85)' " + options + " " + out)) << kind;
    ASSERT_TRUE(fx.make("python3 bomb.py small.png bomb.png")) << kind;
    std::string bomb = imagetest::readfile(fx.path("bomb.png"));
    EXPECT_LT(bomb.size(), 1u << 20) << kind;
    EXPECT_TRUE(loadswithin(bomb, 64 << 20, 1, 85)) << kind;
  }
}

TEST_F(Load, PngDataChunksWithAWrongChecksumAreRefused) {
  // Stored (uncompressed) picture data, so a flipped pixel still inflates:
  // only the chunk's checksum tells. The small picture has one IDAT chunk,
  // the large one several. Eight-bit RGB takes the direct path, the others
  // libspng, which stops reading the last chunk once it has its rows.
  const std::string stored = " plasma:fractal -depth 8 -define png:compression-level=0 "
                             "-define png:compression-filter=0 ";
  for (const char *kind : {"-define png:color-type=2", "-depth 16", "-interlace PNG"}) {
    ASSERT_TRUE(fx.make("convert -seed 5 -size 40x30" + stored + kind + " small.png")) << kind;
    ASSERT_TRUE(fx.make("convert -seed 5 -size 200x150" + stored + kind + " large.png")) << kind;
    std::string small = imagetest::readfile(fx.path("small.png"));
    std::string large = imagetest::readfile(fx.path("large.png"));
    size_t idat = small.find("IDAT"), last = large.rfind("IDAT");
    ASSERT_EQ(idat, small.rfind("IDAT")) << kind;
    ASSERT_NE(large.find("IDAT"), last) << kind;
    // A byte of the first row's pixels, after the zlib and block headers
    // and the filter byte: with its chunk's checksum made anew it is a
    // valid file of another picture.
    std::string flipped = small;
    flipped[idat + 4 + 2 + 5 + 1 + 10] ^= 0x40;
    std::string remade = withchecksum(flipped, idat - 4);
    Loaded whole = load("small.png", {}, 100, &small), other = load("other.png", {}, 100, &remade);
    ASSERT_EQ(whole.error, "") << kind;
    ASSERT_EQ(other.error, "") << kind;
    EXPECT_NE(other.frames, whole.frames) << kind;
    // The last chunk's checksum, damaged.
    std::string lastcrc = large;
    lastcrc[last + 4 + bigendian(large, last - 4)] ^= 0x01;
    ASSERT_EQ(load("large.png", {}, 100, &large).error, "") << kind;
    for (const std::string *bad : {&flipped, &lastcrc}) {
      const char *what = bad == &flipped ? "flipped pixel" : "last checksum";
      Loaded l = load("bad.png", {}, 100, bad);
      EXPECT_TRUE(l.frames.empty()) << kind << ", " << what;
      EXPECT_NE(l.error.find("bad.png: corrupt PNG file ("), std::string::npos)
          << kind << ", " << what << ": " << l.error;
    }
  }
}

// Inserts an EXIF block with an orientation after the JPEG's start marker.
std::string withorientation(const std::string &jpeg, int orientation) {
  ExifData *exif = exif_data_new();
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  ExifEntry *e = exif_entry_new();
  exif_content_add_entry(exif->ifd[EXIF_IFD_0], e);
  exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
  exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
  unsigned char *data = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &data, &size);
  std::string app1 = "\xff\xe1";
  app1 += static_cast<char>((size + 2) >> 8);
  app1 += static_cast<char>((size + 2) & 0xff);
  app1.append(reinterpret_cast<char *>(data), size);
  free(data);
  exif_entry_unref(e);
  exif_data_unref(exif);
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

TEST_F(Load, JpegOrientationTurnsThePictureAsRecorded) {
  // 40 x 20: black on the left, white on the right.
  ASSERT_TRUE(fx.make("convert -size 20x20 xc:black xc:white +append -quality 95 lr.jpg"));
  std::string jpeg = imagetest::readfile(fx.path("lr.jpg"));
  ASSERT_TRUE(fx.make("convert -size 20x20 xc:red xc:blue +append -quality 95 rb.jpg"));
  std::string redblue = imagetest::readfile(fx.path("rb.jpg"));
  struct Case {
    int orientation, width, height;
    int firstx, firsty, secondx, secondy;  // a point in the black, then in the white half
  } cases[] = {
      {1, 40, 20, 5, 10, 35, 10}, {2, 40, 20, 35, 10, 5, 10}, {3, 40, 20, 35, 10, 5, 10},
      {4, 40, 20, 5, 10, 35, 10}, {5, 20, 40, 10, 5, 10, 35}, {6, 20, 40, 10, 5, 10, 35},
      {7, 20, 40, 10, 35, 10, 5}, {8, 20, 40, 10, 35, 10, 5},
  };
  for (const Case &c : cases) {
    std::string path = fx.write("o" + std::to_string(c.orientation) + ".jpg",
                                withorientation(jpeg, c.orientation));
    Loaded l = load(path);
    ASSERT_EQ(l.error, "") << c.orientation;
    EXPECT_EQ(l.width, c.width) << c.orientation;
    EXPECT_EQ(l.height, c.height) << c.orientation;
    ASSERT_EQ(l.framew, c.width) << c.orientation;
    EXPECT_LT(l.at(0, c.firstx, c.firsty), 10) << c.orientation;
    EXPECT_GT(l.at(0, c.secondx, c.secondy), 245) << c.orientation;
    // In colour the same turn, three bytes a pixel: red where black was,
    // blue where white was.
    std::string coloured = fx.write("c" + std::to_string(c.orientation) + ".jpg",
                                    withorientation(redblue, c.orientation));
    char error[256];
    tyimage_options colour{};
    colour.colour = 1;
    tyimage *im = tyimage_open(coloured.c_str(), &colour, error, sizeof error);
    ASSERT_NE(im, nullptr);
    tyimage_frame f;
    ASSERT_EQ(tyimage_read(im, &f), 1);
    ASSERT_EQ(f.channels, 3);
    ASSERT_EQ(f.width, c.width);
    const unsigned char *red = f.pixels + c.firsty * f.stride + 3 * c.firstx;
    const unsigned char *blue = f.pixels + c.secondy * f.stride + 3 * c.secondx;
    EXPECT_TRUE(red[0] > 240 && red[2] < 15) << c.orientation;
    EXPECT_TRUE(blue[2] > 240 && blue[0] < 15) << c.orientation;
    tyimage_close(im);
    tyimage_options keep{};
    keep.noorientation = 1;
    EXPECT_EQ(load(path, keep).framew, 40) << c.orientation;
  }
}

TEST_F(Load, JpegDecodesAtTheSmallestScaleThatCoversTheTarget) {
  ASSERT_TRUE(fx.make("convert -size 800x600 xc:'rgb(85,85,85)' big.jpg"));
  struct Case {
    int minwidth, minheight, width, height;
  } cases[] = {{0, 0, 800, 600},     {100, 75, 100, 75},  {101, 10, 200, 150},
               {150, 100, 200, 150}, {300, 10, 400, 300}, {401, 1, 800, 600},
               {10, 301, 800, 600}};
  for (const Case &c : cases) {
    tyimage_options o{};
    o.minwidth = c.minwidth;
    o.minheight = c.minheight;
    Loaded l = load(fx.path("big.jpg"), o);
    ASSERT_EQ(l.error, "");
    EXPECT_EQ(l.width, 800);
    EXPECT_EQ(l.framew, c.width) << c.minwidth << "x" << c.minheight;
    EXPECT_EQ(l.frameh, c.height) << c.minwidth << "x" << c.minheight;
    EXPECT_NEAR(l.at(0, l.framew / 2, l.frameh / 2), 85, 2);
  }
}

// sRGB code of linear light 0..1, and back.
double tolinear(int v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
int toencoded(double l) {
  double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

TEST_F(Load, PngShrinksAsItDecodesToBlockAveragesInLinearLight) {
  // The whole factor is the largest that keeps the picture at least the
  // size asked for; each pixel of the reduced picture is the linear mean of
  // its block of the full one (partial blocks at the far edges included).
  // Eight-bit files without transparency take the direct path (the large
  // one sharing the work among threads), the others the general decoder.
  const std::string alpha = " \\( -size 97x61 gradient:white-black \\) -compose copy_opacity -composite";
  struct Kind {
    std::string size, options;
  } kinds[] = {{"97x61", "-define png:color-type=2"},
               {"97x61", alpha + " -define png:color-type=6"},
               {"97x61", "-colorspace gray -define png:color-type=0"},
               {"97x61", "-colorspace gray" + alpha + " -define png:color-type=4"},
               {"97x61", alpha + " -define png:color-type=2"},  // tRNS
               {"97x61", "-depth 16 -define png:color-type=2"},
               {"97x61", "-interlace PNG -define png:color-type=2"},
               {"1201x701", "-define png:color-type=2"}};
  for (const Kind &kind : kinds) {
    ASSERT_TRUE(fx.make("convert -seed 3 -size " + kind.size + " plasma:fractal -depth 8 " +
                        kind.options + " p.png"));
    Loaded full = load(fx.path("p.png"), {.background = 60});
    ASSERT_EQ(full.error, "") << kind.options;
    ASSERT_EQ(full.framew, std::stoi(kind.size));
    struct Case {
      int minwidth, minheight;
    } cases[] = {{0, 0}, {24, 15}, {48, 30}, {97, 1}, {1, 1}, {500, 100}};
    for (const Case &c : cases) {
      // No minimum: full size; else the most whole pixels per block (up to
      // 256) that still leave at least the minimum.
      int k = c.minwidth ? std::clamp(std::min(full.framew / c.minwidth,
                                               full.frameh / c.minheight), 1, 256) : 1;
      Loaded l = load(fx.path("p.png"), {.minwidth = c.minwidth, .minheight = c.minheight,
                                          .background = 60});
      ASSERT_EQ(l.error, "");
      std::string what = kind.size + " " + kind.options + " at " +
                         std::to_string(c.minwidth) + "x" + std::to_string(c.minheight);
      ASSERT_EQ(l.framew, (full.framew + k - 1) / k) << what;
      ASSERT_EQ(l.frameh, (full.frameh + k - 1) / k) << what;
      int worst = 0;
      for (int y = 0; y < l.frameh; y++)
        for (int x = 0; x < l.framew; x++) {
          double sum = 0;
          int n = 0;
          for (int j = y * k; j < std::min(full.frameh, (y + 1) * k); j++)
            for (int i = x * k; i < std::min(full.framew, (x + 1) * k); i++, n++)
              sum += tolinear(full.at(0, i, j));
          worst = std::max(worst, std::abs(l.at(0, x, y) - toencoded(sum / n)));
        }
      EXPECT_LE(worst, 1) << what;
    }
  }
}

TEST_F(Load, PngWithABadFilterDeepInsideIsRefused) {
  // Valid chunks and checksums, but row 500 of 800 names filter 7: the
  // picture is refused with the cause, whichever path and thread meets it.
  if (!imagetest::have("python3")) GTEST_SKIP() << "python3 is not installed";
  fx.write("filter.py", R"(import struct, zlib
w, h = 800, 800
rows = b"".join(bytes([7 if y == 500 else y % 5]) + bytes((x * y) % 251 for x in range(3 * w))
                for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open("filter.png", "wb").write(png)
)");
  ASSERT_TRUE(fx.make("python3 filter.py"));
  for (int minwidth : {0, 100}) {
    Loaded l = load(fx.path("filter.png"), {.minwidth = minwidth, .minheight = minwidth});
    EXPECT_TRUE(l.frames.empty()) << minwidth;
    EXPECT_NE(l.error.find("corrupt PNG file"), std::string::npos) << minwidth << ": " << l.error;
  }
}

TEST_F(Load, CmykJpegBecomesItsGrey) {
  for (int grey : {40, 128, 220}) {
    std::string name = "cmyk" + std::to_string(grey) + ".jpg";
    std::string colour = "rgb(" + std::to_string(grey) + "," + std::to_string(grey) + "," +
                         std::to_string(grey) + ")";
    ASSERT_TRUE(fx.make("convert -size 16x16 xc:'" + colour + "' -colorspace CMYK -quality 98 " + name));
    Loaded l = load(fx.path(name));
    ASSERT_EQ(l.error, "") << name;
    EXPECT_NEAR(l.at(0, 8, 8), grey, 3) << name;
  }
}

TEST_F(Load, VideoGivesFramesAtItsRateWithFullRangeGreys) {
  if (!imagetest::have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    const char *colour;
    int grey;
  } cases[] = {{"black", 0}, {"0x808080", 128}, {"white", 255}};
  for (const Case &c : cases) {
    std::string name = std::string("v") + c.colour + ".mkv";
    ASSERT_TRUE(fx.make(std::string("ffmpeg -f lavfi -i color=c=") + c.colour +
                        ":size=64x48:rate=25 -t 0.4 -c:v mpeg4 -q:v 1 -pix_fmt yuv420p " + name));
    Loaded l = load(fx.path(name));
    ASSERT_EQ(l.error, "") << name;
    EXPECT_EQ(l.format, "FFmpeg");
    EXPECT_EQ(l.animated, 1);
    EXPECT_EQ(l.width, 64);
    EXPECT_EQ(l.height, 48);
    EXPECT_EQ(l.frames.size(), 10u) << name;
    ASSERT_FALSE(l.frames.empty());
    EXPECT_NEAR(l.delays[0], 0.04, 1e-6);
    EXPECT_NEAR(l.at(l.frames.size() - 1, 32, 24), c.grey, 3) << name;
    std::string bytes = imagetest::readfile(fx.path(name));
    EXPECT_EQ(load("copy", {}, 100, &bytes).frames, l.frames) << name << " from memory";
  }
}

TEST_F(Load, BadFilesGiveOneLineNamingTheFileAndTheCause) {
  ASSERT_TRUE(fx.make(std::string(kBands) + " bands.png"));
  ASSERT_TRUE(fx.make(std::string(kBands) + " bands.jpg"));
  ASSERT_TRUE(fx.make(std::string(kBands) + " bands.gif"));
  ASSERT_TRUE(fx.make(std::string(kBands) + " bands.webp"));
  std::string png = imagetest::readfile(fx.path("bands.png"));
  std::string jpg = imagetest::readfile(fx.path("bands.jpg"));
  std::string gif = imagetest::readfile(fx.path("bands.gif"));
  std::string webp = imagetest::readfile(fx.path("bands.webp"));
  ASSERT_TRUE(fx.make("mkdir folder"));
  struct Case {
    std::string name, bytes, cause;
    bool create;
  } cases[] = {
      {"missing.png", "", "No such file or directory", false},
      {"folder", "", "is a directory", false},
      {"empty.png", "", "empty file", true},
      {"cut.png", png.substr(0, png.size() / 2), "corrupt PNG file", true},
      {"cut.jpg", jpg.substr(0, jpg.find("\xff\xda") + 4), "corrupt JPEG file", true},  // no row
      {"head.jpg", jpg.substr(0, 20), "corrupt JPEG file", true},
      {"cut.gif", gif.substr(0, 40), "corrupt GIF file", true},
      {"cut.webp", webp.substr(0, 30), "corrupt WebP file", true},
      {"cut.ppm", "P6 64 8 255\nabc", "truncated or corrupt PNM file", true},
      {"zero.pgm", "P5 0 8 255\n", "corrupt PNM file (bad header)", true},
      {"huge.pgm", "P5 100000 100000 255\n", "picture too large", true},
      {"big.pgm", "P5 4 4 99999\n", "corrupt PNM file (bad header)", true},
      {"text.png", "just some text\n", "unknown or unsupported format", true},
  };
  for (const Case &c : cases) {
    std::string path = c.create ? fx.write(c.name, c.bytes) : fx.path(c.name);
    Loaded l = load(path);
    EXPECT_TRUE(l.frames.empty()) << c.name;
    EXPECT_EQ(l.error.rfind(path + ": ", 0), 0u) << c.name << ": " << l.error;
    EXPECT_NE(l.error.find(c.cause), std::string::npos) << c.name << ": " << l.error;
    EXPECT_EQ(l.error.find('\n'), std::string::npos) << c.name;
  }
}

}  // namespace
