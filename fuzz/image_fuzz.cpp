// Fuzzes the load-scale-render path: the input is a picture file (seeds are
// small pictures of every built-in format); its size picks the rectangle, the
// view, grey or colour frames, and a grey context or one with a colour
// picture, so mutations reach every placement and both kinds of drawing.
#include <cstdint>
#include <cstdlib>

#include "tyimage.h"
#include "tylib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tyimage_options options{};
  options.minwidth = static_cast<int>(size % 40);
  options.minheight = static_cast<int>(size % 17);
  options.background = static_cast<int>(size % 256);
  options.noorientation = static_cast<int>(size & 1);
  options.colour = static_cast<int>(size >> 3 & 1);
  char error[512];
  tyimage *im = tyimage_openmemory(data, size, "fuzz", &options, error, sizeof error);
  if (!im) return 0;
  // A large picture is decoded once but not drawn: scaling costs time in
  // proportion to its pixels, which an instrumented build only turns into
  // timeouts; the decoders still meet its data.
  if (static_cast<long long>(tyimage_width(im)) * tyimage_height(im) > (1LL << 20)) {
    tyimage_frame frame;
    tyimage_read(im, &frame);
    tyimage_close(im);
    return 0;
  }
  // Two contexts for the whole run, so their rendering tables are built once:
  // a grey one and one that draws into its colour picture. Each input draws
  // into a rectangle of one.
  auto make = [](int supported) {
    ty_displayparams params{};
    params.width = 24;
    params.height = 12;
    params.font = &ty_font16;
    params.supported = supported;
    return ty_init(&mem_d, &params, nullptr);
  };
  static ty_context *grey = make(0);
  static ty_context *colour = make(TY_COLOURS | TY_QUADRANTS | 0x1f);
  if (!grey || !colour || !ty_colourimage(colour, 1)) std::abort();
  ty_context *c = size >> 4 & 1 ? colour : grey;
  int x1 = static_cast<int>(size % 5), y1 = static_cast<int>(size / 5 % 3);
  int x2 = x1 + 1 + static_cast<int>(size % 19), y2 = y1 + 1 + static_cast<int>(size / 19 % 9);
  tyimage_view view{};
  view.fill = static_cast<int>(size >> 1 & 1);
  view.zoom = 0.25 + static_cast<double>(size % 9) / 2;
  view.panx = static_cast<double>(size % 5) / 4 - 0.5;
  view.encoded = static_cast<int>(size >> 2 & 1);
  ty_renderparams render = ty_defrenderparams;
  tyimage_frame frame;
  // A few frames of an animation, each scaled and rendered.
  for (int i = 0; i < 3 && tyimage_read(im, &frame) == 1; i++) {
    if (frame.width < 1 || frame.height < 1 || (frame.channels != 1 && frame.channels != 3) ||
        frame.stride < frame.width * frame.channels || (frame.channels == 3 && !options.colour))
      std::abort();
    if (!tyimage_draw(c, &frame, &view, x1, y1, x2, y2)) std::abort();
    ty_render(c, &render, x1, y1, x2, y2);
  }
  tyimage_close(im);
  return 0;
}
