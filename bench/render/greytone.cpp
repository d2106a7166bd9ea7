// Renders one picture with grey pairs for the tone measure (greytone.py): a PGM of
// 2W x 2H linear-light values on standard input, the cells on standard output.
// Usage: greytone W H LAMBDA DITHER FAST MASK   (FAST 1: ty_fastrender)
//        greytone font                          (the 8x16 font's bitmap)
//        greytone caca W H                      (libcaca's fullgray Floyd-Steinberg of
//                                                an sRGB PGM of any size, for comparison)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/internal.h"
#include "tylib.h"
#ifdef TY_WITH_CACA
#include <caca.h>
#endif

namespace {

int fail(const char *why) {
  std::fprintf(stderr, "greytone: %s\n", why);
  return 1;
}

// A binary PGM with values to 255 from standard input into a buffer of w x h bytes.
unsigned char *readpgm(int &w, int &h) {
  int maxval;
  if (std::scanf("P5 %d %d %d", &w, &h, &maxval) != 3 || std::getchar() == EOF || w < 1 ||
      h < 1 || maxval != 255)
    return nullptr;
  size_t n = size_t(w) * size_t(h);
  auto *p = static_cast<unsigned char *>(std::malloc(n));
  if (p && std::fread(p, 1, n, stdin) != n) {
    std::free(p);
    return nullptr;
  }
  return p;
}

#ifdef TY_WITH_CACA
// libcaca's ASCII characters in its four greys, written as grey pairs.
int caca(int w, int h) {
  int pw, ph;
  unsigned char *img = readpgm(pw, ph);
  if (!img) return fail("standard input: not a binary PGM with values to 255");
  caca_canvas_t *cv = caca_create_canvas(w, h);
  caca_dither_t *d = caca_create_dither(8, pw, ph, pw, 0, 0, 0, 0);
  unsigned int grey[256], alpha[256];
  for (int i = 0; i < 256; ++i) {
    grey[i] = unsigned(i) * 0xFFF / 255;
    alpha[i] = 0xFFF;
  }
  caca_set_dither_palette(d, grey, grey, grey, alpha);
  caca_set_dither_algorithm(d, "fstein");
  caca_set_dither_charset(d, "ascii");
  caca_set_dither_color(d, "fullgray");
  caca_dither_bitmap(cv, 0, 0, w, h, d, img);
  auto level = [](int ansi) { return ansi == 0 ? 0 : ansi == 8 ? 1 : ansi == 7 ? 2 : 3; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::putchar(int(caca_get_char(cv, x, y) & 255));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int ansi = caca_attr_to_ansi(caca_get_attr(cv, x, y));
      std::putchar(TY_GREY(level(ansi & 15), level(ansi >> 4)));
    }
  caca_free_dither(d);
  caca_free_canvas(cv);
  std::free(img);
  return 0;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "font") == 0) {
    std::fwrite(ty_font16.data, 1, size_t(256 * ty_font16.height), stdout);
    return 0;
  }
#ifdef TY_WITH_CACA
  if (argc == 4 && std::strcmp(argv[1], "caca") == 0) return caca(std::atoi(argv[2]), std::atoi(argv[3]));
#endif
  if (argc != 7) return fail("usage: greytone W H LAMBDA DITHER FAST MASK | greytone font");
  int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  double lambda = std::atof(argv[3]);
  int dither = std::atoi(argv[4]), fast = std::atoi(argv[5]);
  int mask = int(std::strtol(argv[6], nullptr, 0));
  int pw, ph;
  unsigned char *img = readpgm(pw, ph);
  if (!img) return fail("standard input: not a binary PGM with values to 255");
  if (pw != 2 * w || ph != 2 * h) return fail("standard input: the picture must be 2W x 2H");

  ty_displayparams p = {};
  p.font = &ty_font16;
  p.supported = mask;
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  if (!c) return fail("cannot open a memory context");
  std::memcpy(c->imagebuffer, img, size_t(pw) * size_t(ph));
  std::free(img);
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
