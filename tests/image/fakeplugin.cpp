// A stand-in for the vips plugin: it says on standard error that it was
// loaded, and its decoder reads any file as a 2 x 1 animation of three
// frames, the first of them with a warning. Built with the record's version
// (FAKE_VERSION) as the library's or not.
#include <cstdio>
#include <new>

#include "image/plugin.h"

namespace {

struct State {
  int next = 0;
  unsigned char pixels[2] = {0, 255};
};

void *fakeopen(const tyimage_input *, tyimage_info *info, char *, size_t) {
  info->width = 2;
  info->height = 1;
  info->animated = 1;
  return new (std::nothrow) State;
}

int fakeread(void *state, tyimage_frame *frame, char *error, size_t errorsize) {
  auto *s = static_cast<State *>(state);
  if (s->next == 3) return 0;
  if (s->next++ == 0) std::snprintf(error, errorsize, "file ends early: 1 of 2 rows");
  ty::image::setframe(frame, 2, 1, s->pixels, 0.5);
  return 1;
}

void fakeclose(void *state) { delete static_cast<State *>(state); }

const tyimage_decoder decoder = {
    .version = FAKE_VERSION,
    .name = "fake",
    .extensions = "",
    .signatures = nullptr,
    .open = fakeopen,
    .read = fakeread,
    .seek = nullptr,
    .close = fakeclose};

__attribute__((constructor)) void loaded() { std::fputs("fake plugin loaded\n", stderr); }

}  // namespace

extern "C" __attribute__((visibility("default"))) const tyimage_decoder *tyimage_plugin(void) {
  return &decoder;
}
