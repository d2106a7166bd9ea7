// A picture through the terminal display for the colour tests: five frames
// (the picture with a label, a box of it changed, nothing changed, the
// picture without the mode asked for, with it again), each shown, then its
// cells written to DUMP.1 to DUMP.5, then a key awaited.
// Usage: colourprog colour|grey DUMP
// colour asks for colour cells and quadrants; grey for grey pairs only.
#include <cstdio>
#include <cstring>
#include <string>

#include "tylib.h"

namespace {

constexpr int kMask = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_REVERSE_MASK | TY_EXTENDED | TY_EIGHT;

// Gradients of every hue, sharp stripes and a flat square, as sRGB.
void pixel(int x, int y, int w, int h, unsigned char rgb[3]) {
  rgb[0] = static_cast<unsigned char>(x * 255 / (w - 1));
  rgb[1] = static_cast<unsigned char>(y * 255 / (h - 1));
  rgb[2] = static_cast<unsigned char>((x / 5 + y / 3) % 2 ? 230 : 40);
  if (x > w / 2 && x < w * 3 / 4 && y > h / 3 && y < h * 2 / 3) rgb[0] = 20, rgb[1] = 120, rgb[2] = 200;
}

void draw(ty_context *c, bool colour, int x1, int y1, int x2, int y2, bool box) {
  unsigned char *rgb = colour ? ty_colourimage(c, 1) : nullptr;
  const int sx = c->imgwidth / c->params.width, sy = c->imgheight / c->params.height;
  for (int y = y1 * sy; y < y2 * sy; ++y)
    for (int x = x1 * sx; x < x2 * sx; ++x) {
      unsigned char p[3];
      pixel(x, y, c->imgwidth, c->imgheight, p);
      if (box) p[0] = 250, p[1] = 200, p[2] = static_cast<unsigned char>(x * 7);
      const std::size_t i = static_cast<std::size_t>(y) * c->imgwidth + x;
      if (rgb)
        std::memcpy(rgb + 3 * i, p, 3);
      else
        c->imagebuffer[i] = static_cast<unsigned char>((p[0] + 2 * p[1] + p[2]) / 4);
    }
  ty_renderparams r = ty_defrenderparams;
  ty_render(c, &r, x1, y1, x2, y2);
}

// The context's cells: a line "width height supported", then the characters,
// the attributes and the cell colours (zeros without them).
bool dump(ty_context *c, const std::string &name) {
  const std::size_t cells = static_cast<std::size_t>(c->params.width) * c->params.height;
  const std::string part = name + ".part";
  std::FILE *f = std::fopen(part.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "%d %d %d\n", c->params.width, c->params.height, c->params.supported);
  std::fwrite(c->textbuffer, 1, cells, f);
  std::fwrite(c->attrbuffer, 1, cells, f);
  const unsigned char *colours = ty_cellcolours(c);
  for (std::size_t i = 0; i < 6 * cells; ++i) std::fputc(colours ? colours[i] : 0, f);
  return std::fclose(f) == 0 && std::rename(part.c_str(), name.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  const bool colour = std::strcmp(argv[1], "colour") == 0;
  const std::string name = argv[2];
  ty_displayparams p = ty_defparams;
  p.supported = kMask | (colour ? TY_COLOURS | TY_QUADRANTS : TY_GREYS);
  ty_context *c = ty_init(&tty_d, &p, nullptr);
  if (!c) return 3;
  if (!ty_autoinitkbd(c, 0)) return 4;
  const int w = c->params.width, h = c->params.height;
  draw(c, colour, 0, 0, w, h, false);
  ty_puts(c, 0, 0, TY_SPECIAL, "colour cells");
  ty_flush(c);
  if (!dump(c, name + ".1")) return 5;
  ty_getkey(c, 1);
  draw(c, colour, 4, 2, w / 3, h / 3, true);
  ty_flush(c);
  if (!dump(c, name + ".2")) return 5;
  ty_getkey(c, 1);
  ty_flush(c);
  if (!dump(c, name + ".3")) return 5;
  ty_getkey(c, 1);
  for (int frame = 4; frame <= 5; ++frame) {
    ty_setsupported(c, frame == 4 ? kMask : p.supported);
    const bool on = frame == 5 && colour;
    draw(c, on, 0, 0, w, h, false);
    ty_puts(c, 0, 0, TY_SPECIAL, "colour cells");
    ty_flush(c);
    if (!dump(c, name + "." + std::to_string(frame))) return 5;
    ty_getkey(c, 1);
  }
  ty_close(c);
  return 0;
}
