// Sharing row-independent work out in bands over a few threads.
#pragma once
#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace ty::image {

// Calls band(from, to) over 0..rows in up to four bands at once, one band per
// quarter million units of `work` (pixels, say), so small jobs stay on the
// calling thread. A band for which no thread can be had runs here.
template <class Band>
void inbands(size_t rows, size_t work, Band &&band) {
  size_t bands = std::min<size_t>({4, rows, std::max<size_t>(1, work >> 18)});
  if (bands <= 1) {
    band(size_t{0}, rows);
    return;
  }
  std::vector<std::thread> helpers;
  for (size_t b = 1; b < bands; b++) {
    try {
      helpers.emplace_back(band, rows * b / bands, rows * (b + 1) / bands);
    } catch (const std::system_error &) {
      band(rows * b / bands, rows * (b + 1) / bands);
    }
  }
  band(size_t{0}, rows / bands);
  for (std::thread &t : helpers) t.join();
}

}  // namespace ty::image
