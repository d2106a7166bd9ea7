// Reading through a decoder's record, and loads under a memory limit.
#include "decoding.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace imagetest {

Decoded decode(const tyimage_decoder &decoder, const std::string &bytes,
               const tyimage_options &options, int limit) {
  Decoded d;
  tyimage_input input = {
      .filename = nullptr,
      .data = reinterpret_cast<const unsigned char *>(bytes.data()),
      .size = bytes.size(),
      .fd = -1,
      .options = &options,
  };
  tyimage_info info{};
  char error[512] = "";
  void *state = decoder.open(&input, &info, error, sizeof error);
  if (!state) {
    d.error = error;
    return d;
  }
  d.width = info.width;
  d.height = info.height;
  d.animated = info.animated;
  while (static_cast<int>(d.frames.size()) < limit) {
    tyimage_frame f{};
    f.channels = 1;  // as the loader hands every read its frame
    error[0] = 0;
    int rc = decoder.read(state, &f, error, sizeof error);
    if (rc < 0) d.error = error;
    if (rc != 1) break;
    d.framew = f.width;
    d.frameh = f.height;
    d.channels = f.channels;
    std::vector<unsigned char> px;
    size_t rowbytes = static_cast<size_t>(f.width) * f.channels;
    for (int y = 0; y < f.height; y++)
      px.insert(px.end(), f.pixels + static_cast<size_t>(y) * f.stride,
                f.pixels + static_cast<size_t>(y) * f.stride + rowbytes);
    d.frames.push_back(std::move(px));
    d.warnings.push_back(error);
  }
  decoder.close(state);
  return d;
}


}  // namespace imagetest
