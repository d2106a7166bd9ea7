// GIF: frames compose as ImageMagick composes them for every disposal, and a
// frame cut inside its data shows the rows read, with a warning.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "decoding.h"
#include "fixtures.h"

using imagetest::decode;
using imagetest::Decoded;
using imagetest::Fixtures;
using ty::image::gifdecoder;

namespace {

// A frame to write: its rectangle, disposal (0 to 3), transparent index (or
// -1) and palette indices, row after row. The palette is 256 greys: index i
// is grey i, which the decoder gives back unchanged.
struct Frame {
  int left, top, width, height, disposal = 0, transparent = -1;
  bool interlace = false;
  std::vector<unsigned char> pixels;
};

// The rows of a frame in the order its data holds them: an interlaced
// frame's in its four passes.
std::vector<int> rowsinorder(int height, bool interlace) {
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  std::vector<int> order;
  for (int pass = 0; pass < (interlace ? 4 : 1); pass++)
    for (int y = interlace ? kStart[pass] : 0; y < height; y += interlace ? kStep[pass] : 1)
      order.push_back(y);
  return order;
}

int putbytes(GifFileType *gif, const GifByteType *bytes, int count) {
  static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), count);
  return count;
}

// A GIF file of the frames on a screen of width x height, written by giflib.
std::string gifof(int width, int height, const std::vector<Frame> &frames) {
  std::string out;
  int err = 0;
  GifFileType *gif = EGifOpen(&out, putbytes, &err);
  if (!gif) return "";
  EGifSetGifVersion(gif, true);
  GifColorType greys[256];
  for (int i = 0; i < 256; i++) {
    auto grey = static_cast<GifByteType>(i);
    greys[i] = {grey, grey, grey};
  }
  ColorMapObject *map = GifMakeMapObject(256, greys);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  for (const Frame &f : frames) {
    GraphicsControlBlock gcb = {.DisposalMode = f.disposal, .UserInputFlag = false,
                                .DelayTime = 5, .TransparentColor = f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
         EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(static_cast<size_t>(f.width));
    for (int y : rowsinorder(f.height, f.interlace)) {
      std::copy_n(&f.pixels[static_cast<size_t>(y) * f.width], f.width, row.begin());
      ok = ok && EGifPutLine(gif, row.data(), f.width) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
  return ok ? out : "";
}

// A frame of greys that differ from row to row and from frame to frame
// (20 to 169), with index 0 where `holes` puts it.
Frame patterned(int left, int top, int width, int height, int seed, int disposal = 0,
                bool holes = false) {
  Frame f{left, top, width, height, disposal, holes ? 0 : -1, false, {}};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      f.pixels.push_back(holes && (x + y) % 3 == 0 ? 0 : 20 + (x * 7 + y * 13 + seed * 29) % 150);
  return f;
}

std::vector<unsigned char> readpgm(const std::string &bytes, int *width, int *height) {
  int maxval = 0, at = 0;
  if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", width, height, &maxval, &at) != 3 ||
      maxval != 255)
    return {};
  return {bytes.begin() + at + 1, bytes.end()};
}

class Gif : public ::testing::Test {
 protected:
  Fixtures fx;
};

TEST_F(Gif, EveryDisposalComposesAsImageMagickCoalesces) {
  if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Frames over each other with every disposal, transparent holes, runs of
  // "previous" in a row, an interlaced one and one that leaves the screen.
  constexpr int kNone = 1, kBack = 2, kPrev = 3;
  std::vector<Frame> frames = {
      patterned(0, 0, 40, 30, 1, kNone),
      patterned(5, 4, 10, 8, 2, kPrev, true),
      patterned(20, 10, 12, 12, 3, kPrev),
      patterned(2, 2, 8, 8, 4, kBack, true),
      patterned(30, 24, 16, 10, 5, kPrev),  // past the right and bottom edges
      patterned(0, 0, 6, 6, 6, 0),
      patterned(10, 5, 20, 20, 7, kPrev, true),
      patterned(8, 3, 24, 22, 8, kBack),
      patterned(36, 0, 4, 4, 9, kNone),
      patterned(12, 12, 9, 7, 10, kPrev),
      patterned(0, 20, 40, 10, 11, kNone),
  };
  frames[6].interlace = true;
  std::string gif = gifof(40, 30, frames);
  ASSERT_FALSE(gif.empty());
  fx.write("all.gif", gif);
  constexpr int kBackground = 230;
  ASSERT_TRUE(fx.make("convert all.gif -coalesce -background 'rgb(230,230,230)' -alpha remove "
                      "-alpha off -colorspace gray -depth 8 +adjoin frame%d.pgm"));
  Decoded d = decode(gifdecoder, gif, {.background = kBackground});
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_EQ(d.warnings[i], "") << "frame " << i;
    int w = 0, h = 0;
    std::vector<unsigned char> want =
        readpgm(imagetest::readfile(fx.path("frame" + std::to_string(i) + ".pgm")), &w, &h);
    ASSERT_EQ(w, 40) << "frame " << i;
    ASSERT_EQ(h, 30) << "frame " << i;
    EXPECT_EQ(d.frames[i], want) << "frame " << i;
  }

  // A frame beside the screen (which ImageMagick refuses) changes nothing,
  // and its disposal puts nothing back.
  gif = gifof(40, 30, {frames[0], patterned(44, 4, 6, 6, 12, kPrev), frames[1]});
  Decoded beside = decode(gifdecoder, gif, {.background = kBackground});
  ASSERT_EQ(beside.error, "");
  ASSERT_EQ(beside.frames.size(), 3u);
  EXPECT_EQ(beside.frames[1], d.frames[0]);
  EXPECT_EQ(beside.frames[2], d.frames[1]);
}

// Where the image data of each frame starts (after its code size) and ends
// (after its terminating block).
struct Data {
  size_t start, end;
};

std::vector<Data> dataof(const std::string &gif) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(gif[i]); };
  std::vector<Data> out;
  size_t i = 13 + ((byte(10) & 0x80) ? 3u << ((byte(10) & 7) + 1) : 0);
  auto blocks = [&](size_t at) {
    while (at < gif.size() && byte(at)) at += 1 + byte(at);
    return at + 1;
  };
  while (i < gif.size() && byte(i) != ';') {
    if (byte(i) == '!') {
      i = blocks(i + 2);
      continue;
    }
    size_t at = i + 10 + ((byte(i + 9) & 0x80) ? 3u << ((byte(i + 9) & 7) + 1) : 0) + 1;
    out.push_back({at, blocks(at)});
    i = out.back().end;
  }
  return out;
}

TEST_F(Gif, FrameCutInsideItsDataShowsTheRowsRead) {
  constexpr int kBackground = 200;
  Frame still = patterned(0, 0, 64, 48, 1);
  Frame interlaced = still;
  interlaced.interlace = true;
  const std::string plain = gifof(64, 48, {still});
  const std::string inter = gifof(64, 48, {interlaced});
  const std::string anim = gifof(64, 48, {still, patterned(0, 0, 64, 48, 2),
                                          patterned(0, 0, 64, 48, 3)});
  ASSERT_FALSE(plain.empty() || inter.empty() || anim.empty());
  std::vector<Data> p = dataof(plain), i = dataof(inter), a = dataof(anim);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(a.size(), 3u);
  const tyimage_options options = {.background = kBackground};
  auto within = [](const Data &d, int part) { return d.start + (d.end - d.start) * part / 3; };

  enum Expect { refused, partial, complete };
  struct Case {
    const char *what;
    const std::string *file;
    size_t cut;
    Expect expect;
    size_t frames;
    std::string warning;  // for a partial frame: up to its count of rows
  } cases[] = {
      {"in the header", &plain, 10, refused, 0, "corrupt GIF file"},
      {"before the data", &plain, p[0].start, refused, 0, "corrupt GIF file"},
      {"a third into the data", &plain, within(p[0], 1), partial, 1, "file ends early: "},
      {"two thirds into the data", &plain, within(p[0], 2), partial, 1, "file ends early: "},
      {"before the trailer", &plain, plain.size() - 1, complete, 1, ""},
      {"interlaced, a third in", &inter, within(i[0], 1), partial, 1, "file ends early: "},
      {"interlaced, two thirds in", &inter, within(i[0], 2), partial, 1, "file ends early: "},
      // Cut in its first frame, an animation is a still picture.
      {"animation, in frame 1", &anim, within(a[0], 1), partial, 1, "file ends early: "},
      {"animation, after frame 2", &anim, a[1].end, complete, 2, ""},
      {"animation, in frame 3", &anim, within(a[2], 2), partial, 3,
       "file ends early: frame 3 has "},
  };
  for (const Case &c : cases) {
    const std::string &file = *c.file;
    Decoded whole = decode(gifdecoder, file, options);
    ASSERT_EQ(whole.error, "") << c.what;
    Decoded d = decode(gifdecoder, file.substr(0, c.cut), options);
    if (c.expect == refused) {
      EXPECT_TRUE(d.frames.empty()) << c.what;
      EXPECT_EQ(d.error.rfind(c.warning, 0), 0u) << c.what << ": " << d.error;
      continue;
    }
    EXPECT_EQ(d.error, "") << c.what;
    ASSERT_EQ(d.frames.size(), c.frames) << c.what;
    for (size_t f = 0; f + 1 < c.frames; f++) {
      EXPECT_EQ(d.frames[f], whole.frames[f]) << c.what << " frame " << f;
      EXPECT_EQ(d.warnings[f], "") << c.what << " frame " << f;
    }
    size_t last = c.frames - 1;
    if (c.expect == complete) {
      EXPECT_EQ(d.frames[last], whole.frames[last]) << c.what;
      EXPECT_EQ(d.warnings[last], "") << c.what;
      continue;
    }
    // The rows read, in the order of the data, are the frame's; the others
    // what was there before: the background, or the frame before.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(d.warnings[last], m, std::regex("(\\d+) of 48 rows$")))
        << c.what << ": " << d.warnings[last];
    EXPECT_EQ(d.warnings[last], c.warning + m.str(0)) << c.what;
    int rows = std::stoi(m[1]);
    EXPECT_GT(rows, 0) << c.what;
    EXPECT_LT(rows, 48) << c.what;
    std::vector<int> order = rowsinorder(48, c.file == &inter);
    for (int n = 0; n < 48; n++) {
      int y = order[n];
      std::vector<unsigned char> before =
          last ? whole.row(last - 1, y) : std::vector<unsigned char>(64, kBackground);
      EXPECT_EQ(d.row(last, y), n < rows ? whole.row(last, y) : before) << c.what << " row " << y;
    }
  }

  // A seek after the damage replays up to the last whole frame; the cut one
  // follows it again, then the end.
  std::string cut = anim.substr(0, within(a[2], 2));
  tyimage_input input = {.data = reinterpret_cast<const unsigned char *>(cut.data()),
                         .size = cut.size(), .fd = -1, .options = &options};
  tyimage_info info{};
  char error[256] = "";
  void *state = gifdecoder.open(&input, &info, error, sizeof error);
  ASSERT_NE(state, nullptr) << error;
  EXPECT_EQ(info.animated, 1);
  Decoded frames = decode(gifdecoder, anim, options);
  tyimage_frame f;
  while (gifdecoder.read(state, &f, error, sizeof error) == 1) {
  }
  ASSERT_EQ(gifdecoder.seek(state, 100), 1);
  error[0] = 0;
  ASSERT_EQ(gifdecoder.read(state, &f, error, sizeof error), 1);
  EXPECT_EQ(std::vector<unsigned char>(f.pixels, f.pixels + 64 * 48), frames.frames[1]);
  EXPECT_STREQ(error, "");
  ASSERT_EQ(gifdecoder.read(state, &f, error, sizeof error), 1);
  EXPECT_EQ(std::string(error).rfind("file ends early: frame 3 has ", 0), 0u) << error;
  EXPECT_EQ(gifdecoder.read(state, &f, error, sizeof error), 0);
  ASSERT_EQ(gifdecoder.seek(state, 0), 1);
  ASSERT_EQ(gifdecoder.read(state, &f, error, sizeof error), 1);
  EXPECT_EQ(std::vector<unsigned char>(f.pixels, f.pixels + 64 * 48), frames.frames[0]);
  gifdecoder.close(state);
}

TEST_F(Gif, DamagedDataShowsTheRowsBeforeTheDamage) {
  // Codes past the end of the table in the middle of the data.
  const std::string plain = gifof(64, 48, {patterned(0, 0, 64, 48, 1)});
  std::vector<Data> p = dataof(plain);
  ASSERT_EQ(p.size(), 1u);
  std::string bad = plain;
  size_t middle = (p[0].start + p[0].end) / 2;
  for (size_t k = middle; k < middle + 8; k++) bad[k] = '\xff';
  Decoded whole = decode(gifdecoder, plain, {.background = 200});
  Decoded d = decode(gifdecoder, bad, {.background = 200});
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.frames.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d.warnings[0], m,
                               std::regex("corrupt GIF data after row (\\d+) \\(.+\\)")))
      << d.warnings[0];
  int rows = std::stoi(m[1]);
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 48);
  for (int y = 0; y < rows; y++) EXPECT_EQ(d.row(0, y), whole.row(0, y)) << "row " << y;
}

}  // namespace
