// The PNG decoder's record itself, where a frame's warning can be seen: files
// cut short give the rows they have, the rest in the background grey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "decoding.h"
#include "fixtures.h"
#include "image/formats.h"
#include "image/reduce.h"

using imagetest::Fixtures;

namespace {

// One read through the PNG decoder: its status, the cause it wrote (an
// error, or the warning of a frame) and the frame.
struct Decoded {
  int rc = -1;
  std::string message;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Decoded decode(const std::string &bytes, tyimage_options options) {
  Decoded d;
  tyimage_input input = {.filename = nullptr,
                         .data = reinterpret_cast<const unsigned char *>(bytes.data()),
                         .size = bytes.size(),
                         .fd = -1,
                         .options = &options};
  tyimage_info info{};
  char message[256] = "";
  void *state = ty::image::pngdecoder.open(&input, &info, message, sizeof message);
  if (!state) {
    d.message = message;
    return d;
  }
  tyimage_frame f{};
  d.rc = ty::image::pngdecoder.read(state, &f, message, sizeof message);
  d.message = message;
  if (d.rc == 1) {
    d.width = f.width;
    d.height = f.height;
    for (int y = 0; y < f.height; y++)
      d.pixels.insert(d.pixels.end(), f.pixels + static_cast<size_t>(y) * f.stride,
                      f.pixels + static_cast<size_t>(y) * f.stride + f.width);
  }
  ty::image::pngdecoder.close(state);
  return d;
}

// Where a PNG file's chunks start (at their length) and how long their
// contents are.
struct Chunk {
  std::string type;
  size_t at, length;
};
std::vector<Chunk> chunksof(const std::string &png) {
  std::vector<Chunk> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    size_t length = 0;
    for (size_t i = 0; i < 4; i++) length = length << 8 | static_cast<unsigned char>(png[at + i]);
    out.push_back({png.substr(at + 4, 4), at, length});
    at += length + 12;
  }
  return out;
}

class Png : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imagetest::have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  }
  Fixtures fx;
};

TEST_F(Png, CutFilesShowTheRowsTheyHaveInTheBackgroundsPlace) {
  // 300 x 200 of fractal noise, which fills several IDAT chunks. Eight-bit
  // RGB takes the direct path when whole; cut, every kind goes to libspng.
  // Interlaced files show their whole passes in blocks.
  const int kBackground = 60;
  // Early: a cut that leaves a few rows (of the first pass).
  struct Kind {
    const char *options;
    bool interlaced;
    size_t early;
  } kinds[] = {{"-depth 8 -define png:color-type=2", false, 1500},
               {"-depth 16 -define png:color-type=6", false, 6000},
               {"-depth 8 -define png:color-type=2 -interlace PNG", true, 1500}};
  for (const Kind &kind : kinds) {
    ASSERT_TRUE(fx.make(std::string("convert -seed 3 -size 300x200 plasma:fractal ") +
                        kind.options + " whole.png"));
    std::string whole = imagetest::readfile(fx.path("whole.png"));
    std::vector<Chunk> chunks = chunksof(whole), idat;
    std::copy_if(chunks.begin(), chunks.end(), std::back_inserter(idat),
                 [](const Chunk &c) { return c.type == "IDAT"; });
    ASSERT_GE(idat.size(), 3u) << kind.options;
    const Chunk &first = idat.front(), &last = idat.back();
    enum Outcome { refused, partial, complete };
    struct Cut {
      const char *where;
      size_t at;
      Outcome outcome;
    } cuts[] = {
        {"in the header chunks", chunks[0].at + 20, refused},
        {"in the zlib header", first.at + 9, refused},
        {"early in the first IDAT", first.at + 8 + kind.early, partial},
        {"inside the first IDAT", first.at + 8 + first.length / 2, partial},
        {"after the first IDAT", first.at + 12 + first.length, partial},
        {"in the second IDAT's header", first.at + 12 + first.length + 5, partial},
        {"inside the last IDAT", last.at + 8 + last.length / 2, partial},
        {"after the last IDAT", last.at + 12 + last.length, complete},
    };
    for (int minwidth : {0, 60}) {
      tyimage_options options{
          .minwidth = minwidth, .minheight = minwidth * 2 / 3, .background = kBackground};
      int k = minwidth ? 5 : 1;
      Decoded full = decode(whole, options);
      ASSERT_EQ(full.rc, 1) << kind.options;
      ASSERT_EQ(full.message, "") << kind.options;
      ASSERT_EQ(full.width, 300 / k);
      std::pair<int, int> before{0, 0};  // the passes and rows of the cut before
      for (const Cut &cut : cuts) {
        std::string what = std::string(kind.options) + " at " + std::to_string(minwidth) +
                           ", cut " + cut.where;
        Decoded d = decode(whole.substr(0, cut.at), options);
        if (cut.outcome == refused) {
          EXPECT_EQ(d.rc, -1) << what;
          EXPECT_EQ(d.message.rfind("corrupt PNG file (", 0), 0u) << what << ": " << d.message;
          continue;
        }
        ASSERT_EQ(d.rc, 1) << what << ": " << d.message;
        ASSERT_EQ(d.width, full.width) << what;
        ASSERT_EQ(d.height, full.height) << what;
        // Reduced, libspng's rows are made grey before they are averaged,
        // the direct path's colours are averaged: they may differ by one.
        int tolerance = k > 1 ? 1 : 0;
        if (cut.outcome == complete) {
          EXPECT_EQ(d.message, "") << what;
          int worst = 0;
          for (size_t i = 0; i < d.pixels.size(); i++)
            worst = std::max(worst, std::abs(d.pixels[i] - full.pixels[i]));
          EXPECT_LE(worst, tolerance) << what;
          continue;
        }
        // Rows the file has, then background. Interlaced: whole passes
        // spread in blocks, or some rows of the first pass in 8 x 8 blocks.
        int rows = 0, passes = 0;
        std::smatch m;
        if (std::regex_match(d.message, m, std::regex("file ends early: (\\d+) of 200 rows"))) {
          EXPECT_FALSE(kind.interlaced) << what;
          rows = std::stoi(m[1]);
          passes = 7;
        } else if (std::regex_match(d.message, m,
                                    std::regex("file ends early: (\\d+) of 7 interlace passes"))) {
          EXPECT_TRUE(kind.interlaced) << what;
          rows = 200;
          passes = std::stoi(m[1]);
        } else if (std::regex_match(d.message, m, std::regex("file ends early: (\\d+) of 25 "
                                                             "rows of the first pass"))) {
          EXPECT_TRUE(kind.interlaced) << what;
          rows = std::stoi(m[1]) * 8;
        } else {
          ADD_FAILURE() << what << ": " << d.message;
          continue;
        }
        EXPECT_GT(rows, 0) << what;
        EXPECT_GE(std::make_pair(passes, rows), before) << what << ": " << d.message;
        before = {passes, rows};
        const int block[8][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}, {1, 1}};
        int bw = block[passes][0], bh = block[passes][1];
        int worst = 0, shown = rows / k;
        for (int y = 0; y < d.height; y++)
          for (int x = 0; x < d.width; x++) {
            if (y >= static_cast<int>(ty::image::reduced(rows, k))) {
              worst = std::max(worst, std::abs(d.at(x, y) - kBackground));
            } else if (y < shown && k == 1) {
              worst = std::max(worst, std::abs(d.at(x, y) - full.at(x / bw * bw, y / bh * bh)));
            } else if (y < shown && passes == 7) {
              worst = std::max(worst, std::abs(d.at(x, y) - full.at(x, y)) - tolerance);
            }
          }
        EXPECT_EQ(worst, 0) << what << ": " << d.message;
      }
    }
  }
}

TEST_F(Png, DirectPathHoldsAFewRowsOfTheInflatedPicture) {
  // 2400 x 1600 RGB: 11.5 MB inflated, which is never held whole; the
  // picture handed out is 3.8 MB at full size in grey (and copied here,
  // growing), 110 KB shrunk by 6.
  ASSERT_TRUE(fx.make("convert -seed 3 -size 600x400 plasma:fractal -resize 2400x1600! -depth 8 "
                      "-define png:color-type=2 big.png"));
  const std::string bytes = imagetest::readfile(fx.path("big.png"));
  struct Case {
    int minwidth, minheight, width;
    size_t most;
  } cases[] = {{0, 0, 2400, size_t{18} << 20}, {400, 266, 400, size_t{6} << 20}};
  for (const Case &c : cases) {
    tyimage_options o{};
    o.minwidth = c.minwidth;
    o.minheight = c.minheight;
    size_t growth = imagetest::peakgrowth([&] {
      imagetest::Decoded d = imagetest::decode(ty::image::pngdecoder, bytes, o);
      return d.error.empty() && d.framew == c.width;
    });
    if (growth == SIZE_MAX) GTEST_SKIP() << "the peak of resident memory cannot be told here";
    EXPECT_LT(growth, c.most) << c.width;
  }
}

}  // namespace
