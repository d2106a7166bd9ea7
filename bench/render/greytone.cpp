// Renders one picture with grey pairs for the tone measure (greytone.py): a PGM of
// 2W x 2H linear-light values on standard input, the cells on standard output.
// Usage: greytone W H LAMBDA DITHER FAST MASK   (FAST 1: ty_fastrender)
//        greytone font                          (the 8x16 font's bitmap)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/internal.h"
#include "tylib.h"

namespace {

int fail(const char *why) {
  std::fprintf(stderr, "greytone: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "font") == 0) {
    std::fwrite(ty_font16.data, 1, size_t(256 * ty_font16.height), stdout);
    return 0;
  }
  if (argc != 7) return fail("usage: greytone W H LAMBDA DITHER FAST MASK | greytone font");
  int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  double lambda = std::atof(argv[3]);
  int dither = std::atoi(argv[4]), fast = std::atoi(argv[5]);
  int mask = int(std::strtol(argv[6], nullptr, 0));
  int pw, ph, maxval;
  if (std::scanf("P5 %d %d %d", &pw, &ph, &maxval) != 3 || std::getchar() == EOF)
    return fail("standard input: not a binary PGM");
  if (pw != 2 * w || ph != 2 * h || maxval != 255)
    return fail("standard input: the picture must be 2W x 2H with values to 255");

  ty_displayparams p = {};
  p.font = &ty_font16;
  p.supported = mask;
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  if (!c) return fail("cannot open a memory context");
  if (std::fread(c->imagebuffer, 1, size_t(pw) * size_t(ph), stdin) != size_t(pw) * size_t(ph))
    return fail("standard input: picture cut short");
  if (!ty::detail::mktable(c, lambda)) return fail("out of memory");
  ty_renderparams r = {0, 0, 1.0f, dither, 0, 0};
  if (fast)
    ty_fastrender(c, 0, 0, w, h);
  else
    ty_render(c, &r, 0, 0, w, h);
  std::fwrite(c->textbuffer, 1, size_t(w) * size_t(h), stdout);
  std::fwrite(c->attrbuffer, 1, size_t(w) * size_t(h), stdout);
  ty_close(c);
  return 0;
}
