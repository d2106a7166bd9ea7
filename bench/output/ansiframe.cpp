// Writes one colour frame of a picture in the ANSI save format, for comparing
// its bytes with other tools' (bench/output/ansibytes.py).
//
//   ansiframe W H IN.ppm [256 [DITHER]]
//
// IN is a binary PPM (P6, maxval 255) of 2W x 2H pixels; the frame goes to
// standard output, rendered with colours and quadrants, at 24 bits or, with
// "256", in the 256-colour palette with the default dithering or DITHER (0
// none, 1 error distribution, 2 Floyd-Steinberg).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tylib.h"

namespace {

int fail(const char *what) {
  std::fprintf(stderr, "ansiframe: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) return fail("usage: ansiframe W H IN.ppm [256 [DITHER]]");
  const bool palette = argc > 4 && std::strcmp(argv[4], "256") == 0;
  ty_displayparams params{};
  params.width = std::atoi(argv[1]);
  params.height = std::atoi(argv[2]);
  params.supported = TY_NORMAL_MASK | TY_COLOURS | TY_QUADRANTS | (palette ? TY_PALETTE256 : 0);
  ty_savetarget target = {nullptr, &ty_ansi_format, stdout};
  ty_context *c = ty_init(&save_d, &params, &target);
  if (!c) return fail("ty_init failed");
  unsigned char *image = ty_colourimage(c, 1);
  std::FILE *in = std::fopen(argv[3], "rb");
  int w = 0, h = 0, max = 0;
  bool read = in && std::fscanf(in, "P6 %d %d %d", &w, &h, &max) == 3 && std::fgetc(in) != EOF &&
              max == 255 && w == c->imgwidth && h == c->imgheight && image &&
              std::fread(image, 3, static_cast<size_t>(w) * h, in) == static_cast<size_t>(w) * h;
  if (in) std::fclose(in);
  ty_renderparams *rp = ty_getrenderparams();
  if (!read || !rp) {
    std::free(rp);
    ty_close(c);
    return fail("cannot read the picture (a P6 PPM of 2W x 2H pixels)");
  }
  if (argc > 5) rp->dither = std::atoi(argv[5]);
  ty_render(c, rp, 0, 0, params.width, params.height);
  ty_flush(c);
  std::free(rp);
  ty_close(c);
  return 0;
}
