// Reading pictures straight through a built-in decoder's record, so that a
// test sees each read's warning (a frame returned with a cause), and running
// a load under a limit of memory.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "image/formats.h"

namespace imagetest {

struct Decoded {
  std::string error;  // why the open or a read failed; "" when none did
  int width = 0, height = 0, animated = 0;
  std::vector<std::vector<unsigned char>> frames;  // rows packed, framew apart
  std::vector<std::string> warnings;               // one per frame, "" for none
  int framew = 0, frameh = 0;
  int channels = 1;  // of the last frame: its rows hold framew * channels bytes
  unsigned char at(size_t frame, int x, int y) const {
    return frames[frame][static_cast<size_t>(y) * framew + x];
  }
  // One row of a frame.
  std::vector<unsigned char> row(size_t frame, int y) const {
    auto start = frames[frame].begin() + static_cast<std::ptrdiff_t>(y) * framew;
    return {start, start + framew};
  }
};

// Opens `bytes` with `decoder` and reads up to `limit` frames.
Decoded decode(const tyimage_decoder &decoder, const std::string &bytes,
               const tyimage_options &options = {}, int limit = 1000);


}  // namespace imagetest
