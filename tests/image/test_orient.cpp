// Turning decoded rows into the picture as shown: every orientation, in grey
// and in colour, at sizes around the 16-pixel tiles, fed in strips of every
// kind, against each pixel moved where EXIF says it shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoding.h"
#include "image/orient.h"

using ty::image::placerows;
using ty::image::Turn;

namespace {

TEST(Orient, EveryOrientationPutsEachPixelWhereItShows) {
  std::mt19937 random(7);
  struct Size {
    int width, height;
  } sizes[] = {{1, 1}, {1, 37}, {37, 1}, {16, 16}, {17, 15}, {33, 64}, {64, 33}, {100, 71}};
  for (int channels : {1, 3})
    for (const Size &size : sizes)
      for (int orientation = 1; orientation <= 8; orientation++)
        for (int strip : {1, 5, 16, 37, 64}) {
          int w = size.width, h = size.height;
          std::string what = std::to_string(w) + "x" + std::to_string(h) + "x" +
                             std::to_string(channels) + " orientation " +
                             std::to_string(orientation) + " strips of " + std::to_string(strip);
          std::vector<unsigned char> picture(static_cast<size_t>(w) * h * channels);
          for (unsigned char &c : picture) c = static_cast<unsigned char>(random());
          Turn turn{.orientation = orientation, .width = w, .height = h, .channels = channels};
          std::vector<unsigned char> got(picture.size(), 0);
          std::vector<unsigned char> want = imagetest::turned(picture, w, h, channels, orientation);
          ASSERT_EQ(turn.shownwidth() * turn.shownheight(), w * h);
          ASSERT_EQ(turn.shownwidth(), orientation >= 5 ? h : w);
          // Each strip is a copy of its own, so nothing beyond it is read.
          for (int y = 0; y < h; y += strip) {
            int count = std::min(strip, h - y);
            std::vector<unsigned char> rows(&picture[static_cast<size_t>(y) * w * channels],
                                            &picture[static_cast<size_t>(y + count) * w * channels]);
            placerows(turn, rows.data(), y, count, got.data());
          }
          ASSERT_EQ(got, want) << what;
        }
}

}  // namespace
