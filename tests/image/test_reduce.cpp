// Block averaging of RGB rows that adds columns down first (wide where the
// processor has it; the machines of CI have it) against the pixel-by-pixel
// reduction, on random rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/reduce.h"

namespace {

using ty::image::reduced;

// Every factor across from 1 to 9 and a few large ones, with as many rows
// down, fewer (the bottom edge) and more (different factors each way); widths
// with and without a partial block, below and across the 64 samples taken at
// a time.
TEST(ReduceDown, MatchesTheReductionPixelByPixel) {
  std::mt19937 random(18);
  std::uniform_int_distribution<int> byte(0, 255);
  const size_t widths[] = {1, 2, 5, 21, 22, 43, 64, 100, 427, 1280};
  std::vector<int> factors = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 255, 256};
  for (size_t width : widths) {
    for (int k : factors) {
      for (int count : {1, k > 1 ? k - 1 : 1, k, 2 * k <= 256 ? 2 * k : k}) {
        std::vector<std::vector<unsigned char>> data(static_cast<size_t>(count));
        std::vector<const unsigned char *> rows;
        for (auto &row : data) {
          row.resize(3 * width);
          for (auto &v : row) v = static_cast<unsigned char>(byte(random));
          rows.push_back(row.data());
        }
        size_t n = reduced(width, k);
        std::vector<uint32_t> sums(3 * width), oldsums(3 * n);
        std::vector<unsigned char> got(3 * n), want(3 * n);
        ty::image::reducerowsrgb(rows.data(), count, width, 3, k, 0, oldsums.data(), want.data());
        ty::image::reducergbdown(rows.data(), count, width, k, sums.data(), got.data());
        ASSERT_EQ(got, want) << "width " << width << " k " << k << " rows " << count;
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
    std::vector<unsigned char> row(3 * width, static_cast<unsigned char>(v));
    const unsigned char *rows[256] = {};
    for (auto &r : rows) r = row.data();
    for (int k : {1, 3, 4, 7}) {
      size_t n = reduced(width, k);
      std::vector<uint32_t> sums(3 * width);
      std::vector<unsigned char> got(3 * n);
      ty::image::reducergbdown(rows, 256, width, k, sums.data(), got.data());
      ASSERT_EQ(got, std::vector<unsigned char>(3 * n, static_cast<unsigned char>(v)))
          << "value " << v << " k " << k;
    }
  }
}

}  // namespace
