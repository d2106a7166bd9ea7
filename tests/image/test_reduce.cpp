// Block averaging of RGB rows that adds columns down first (wide where the
// processor has it; the machines of CI have it) against the pixel-by-pixel
// reduction, on random rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/reduce.h"

namespace {

using ty::image::reduced;

// The rows of RGB pixels, and the same with a fourth byte that is not read.
struct Rows {
  std::vector<std::vector<unsigned char>> rgb, rgbx;
  std::vector<const unsigned char *> of(int channels) const {
    std::vector<const unsigned char *> r;
    for (const auto &row : channels == 3 ? rgb : rgbx) r.push_back(row.data());
    return r;
  }
};

Rows randomrows(std::mt19937 &random, int count, size_t width) {
  Rows r;
  for (int j = 0; j < count; j++) {
    std::vector<unsigned char> rgb(3 * width), rgbx(4 * width);
    for (size_t x = 0; x < width; x++) {
      for (int c = 0; c < 3; c++) rgb[3 * x + c] = rgbx[4 * x + c] = random() & 255;
      rgbx[4 * x + 3] = random() & 255;
    }
    r.rgb.push_back(rgb);
    r.rgbx.push_back(rgbx);
  }
  return r;
}

// Every factor across from 1 to 9 and a few large ones, with as many rows
// down, fewer (the bottom edge) and more (different factors each way); widths
// with and without a partial block, below and across the 64 samples (or
// pixels) taken at a time.
TEST(ReduceDown, MatchesTheReductionPixelByPixel) {
  std::mt19937 random(18);
  const size_t widths[] = {1, 2, 5, 21, 22, 43, 64, 100, 129, 427, 1280};
  const int factors[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 255, 256};
  for (size_t width : widths) {
    for (int k : factors) {
      for (int count : {1, k > 1 ? k - 1 : 1, k, 2 * k <= 256 ? 2 * k : k}) {
        Rows rows = randomrows(random, count, width);
        size_t n = reduced(width, k);
        std::vector<uint32_t> sums(3 * width), oldsums(3 * n);
        std::vector<unsigned char> got(3 * n), want(3 * n);
        ty::image::reducerowsrgb(rows.of(3).data(), count, width, 3, k, 0, oldsums.data(),
                                 want.data());
        for (int channels : {3, 4}) {
          ty::image::reducergbdown(rows.of(channels).data(), count, width, channels, k,
                                   sums.data(), got.data());
          ASSERT_EQ(got, want) << "width " << width << " k " << k << " rows " << count
                               << " channels " << channels;
        }
      }
    }
  }
}

// Rows of one value each (every value, so every entry of the table), as
// many as the sums of 16 bits inside can take: each block keeps the value,
// whatever the factors.
TEST(ReduceDown, FlatRowsKeepTheirValue) {
  const size_t width = 200;
  for (int v = 0; v < 256; v++) {
    for (int channels : {3, 4}) {
      std::vector<unsigned char> row(channels * width, static_cast<unsigned char>(v));
      const unsigned char *rows[256] = {};
      for (auto &r : rows) r = row.data();
      for (int k : {1, 3, 4, 7}) {
        size_t n = reduced(width, k);
        std::vector<uint32_t> sums(3 * width);
        std::vector<unsigned char> got(3 * n);
        ty::image::reducergbdown(rows, 256, width, channels, k, sums.data(), got.data());
        ASSERT_EQ(got, std::vector<unsigned char>(3 * n, static_cast<unsigned char>(v)))
            << "value " << v << " k " << k << " channels " << channels;
      }
    }
  }
}

}  // namespace
