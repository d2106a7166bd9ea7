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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_UNDER_ASAN 1
#endif

bool within(size_t room, const std::function<bool()> &work) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
#if !defined(TEST_UNDER_ASAN)
    long pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + room;
    rlimit r = {limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
#else
    (void)room;
#endif
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace imagetest
