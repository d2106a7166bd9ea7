// Reading through a decoder's record, and loads under a memory limit.
#include "decoding.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"

namespace imagetest {

// Drives a decoder's open, read and close over bytes in memory, turns packed pictures, and
// measures how far a piece of work raises the process's memory peak. decode lends the bytes to the
// decoder without copying them, gathers each frame with its warning, and closes the state once
// open has succeeded. turned works on plain vectors, while peakgrowth runs its work in a forked
// child and takes both of its readings through statuskb.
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
    // Cleared before each read, so that one frame's warning is not recorded again for the next.
    error[0] = 0;
    int rc = decoder.read(state, &f, error, sizeof error);
    if (rc < 0) d.error = error;
    if (rc != 1) break;
    d.framew = f.width;
    d.frameh = f.height;
    d.channels = f.channels;
    std::vector<unsigned char> px;
    size_t rowbytes = static_cast<size_t>(f.width) * f.channels;
    // Copies only the pixel bytes of each row, as stride may be larger: 3 pixels of 3 channels
    // give 9 bytes.
    for (int y = 0; y < f.height; y++)
      px.insert(px.end(), f.pixels + static_cast<size_t>(y) * f.stride,
                f.pixels + static_cast<size_t>(y) * f.stride + rowbytes);
    d.frames.push_back(std::move(px));
    d.warnings.push_back(error);
  }
  decoder.close(state);
  return d;
}

// Moves each pixel (x, y) to (tx, ty). Orientations 5 to 8 swap the sides, so output rows are then
// height pixels long. For a 3 x 2 picture and orientation 6, (0, 0) goes to (1, 0) and (0, 1) to
// (0, 0). Values outside 2 to 8 copy the picture unchanged.
std::vector<unsigned char> turned(const std::vector<unsigned char> &picture, int width, int height,
                                  int channels, int orientation) {
  std::vector<unsigned char> out(picture.size());
  int shown = orientation >= 5 ? height : width;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      int tx = x, ty = y;
      switch (orientation) {
        case 2: tx = width - 1 - x; break;
        case 3: tx = width - 1 - x; ty = height - 1 - y; break;
        case 4: ty = height - 1 - y; break;
        case 5: tx = y; ty = x; break;
        case 6: tx = height - 1 - y; ty = x; break;
        case 7: tx = height - 1 - y; ty = width - 1 - x; break;
        case 8: tx = y; ty = width - 1 - x; break;
      }
      std::memcpy(&out[(static_cast<size_t>(ty) * shown + tx) * channels],
                  &picture[(static_cast<size_t>(y) * width + x) * channels], channels);
    }
  return out;
}

// A field of /proc/self/status in kB ("VmRSS:"), or -1.
long statuskb(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::strtol(line + n, nullptr, 10);
  std::fclose(f);
  return kb;
}

// Returns SIZE_MAX for every failure, work returning false included; under AddressSanitizer work
// is not run.
size_t peakgrowth(const std::function<bool()> &work) {
#if defined(IMAGETEST_UNDER_ASAN)
  (void)work;
  return SIZE_MAX;
#else
  int pipefd[2];
  if (pipe(pipefd) != 0) return SIZE_MAX;
  pid_t child = fork();
  if (child < 0) return SIZE_MAX;
  if (child == 0) {
    close(pipefd[0]);
    // Writing 5 to clear_refs starts the peak (VmHWM) again from now.
    FILE *c = std::fopen("/proc/self/clear_refs", "w");
    bool reset = c && std::fputs("5", c) >= 0;
    if (c) std::fclose(c);
    long start = statuskb("VmRSS:");
    long growth = -1;
    if (reset && start >= 0 && work()) {
      long peak = statuskb("VmHWM:");
      if (peak >= start) growth = peak - start;
    }
    if (write(pipefd[1], &growth, sizeof growth) != sizeof growth) _exit(1);
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing ends the read below
  // instead of blocking it.
  close(pipefd[1]);
  long growth = -1;
  bool got = read(pipefd[0], &growth, sizeof growth) == sizeof growth;
  close(pipefd[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got && growth >= 0 ? static_cast<size_t>(growth) * 1024 : SIZE_MAX;
#endif
}

}  // namespace imagetest
