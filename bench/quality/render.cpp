// Renderer harness of the quality benchmark: renders a grey picture through tylib
// (mem_d, ty_render or ty_fastrender) or libcaca's dither, times the call, and
// writes the cells; it also dumps the library's VGA 8x16 font for the rasteriser.
//
//   quality_render font OUT
//   quality_render tylib none|ed|fs|fast MASK IN OUT [FONTFILE PX]  (IN is 2W x 2H pixels)
//   quality_render ansi none|ed|fs|fast MASK IN OUT OUT.ansi [FONTFILE PX]  (and the
//     cells in the library's ANSI format)
//   quality_render glyphs FONTFILE PX OUT   (the loader's coverage of codes 1-255, 8x16)
//
// IN is a PGM, or with TY_COLOURS in MASK a PPM (the context's colour picture).
// With FONTFILE and PX the context renders with that face's glyph model in the
// raster's 8x16 cell (PX 0: the size that fits it), loaded through libtyfont
// without its cache; the model's build is timed apart ("model_ms").
//   quality_render caca gray|fullgray|... ALGORITHM IN.pgm W H OUT
//   quality_render rgbsample OUT     (a fixed screen of 24-bit cells, for the reader's test)
//
// OUT starts with one text line, then planes of W*H bytes:
//   "ty W H dimmul boldmul": characters, attributes;
//   "vga W H": characters, foreground and background colours (0-15, 16 for the
//     terminal's default);
//   "rgb W H": characters (code page 437), then the foreground and the
//     background as R, G, B bytes of each cell in turn (3 planes' worth each);
//   "rgbu W H": the same with each character a Unicode code point of 4 bytes
//     (least significant first, 4 planes' worth): tylib's colour cells.
// Standard output gets "cpu_ms X", X being the CPU time of one conversion, and
// for tylib "supported MASK", the mask in force in the context.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#ifdef TY_QUALITY_CACA
#include <caca.h>
#endif

#include "font/model.h"
#include "font/rasteriser.h"
#include "tyfont.h"
#include "tylib.h"

namespace {

struct picture {
  int width = 0, height = 0, channels = 1;
  std::vector<unsigned char> pixels;
};

int fail(const std::string &what) {
  std::fprintf(stderr, "quality_render: %s\n", what.c_str());
  return 1;
}

// Reads a binary 8-bit PGM or PPM (P5 or P6, maxval 255, no comments).
bool readpgm(const char *path, picture &p, std::string &error) {
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    error = std::string(path) + ": " + std::strerror(errno);
    return false;
  }
  int maxval = 0, kind = 0;
  bool ok = std::fscanf(f, "P%d %d %d %d", &kind, &p.width, &p.height, &maxval) == 4 &&
            (kind == 5 || kind == 6) && std::fgetc(f) != EOF && maxval == 255 &&
            p.width > 0 && p.height > 0;
  p.channels = kind == 6 ? 3 : 1;
  if (ok) {
    p.pixels.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    ok = std::fread(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
  }
  std::fclose(f);
  if (!ok) error = std::string(path) + ": not an 8-bit binary PGM or PPM, or truncated";
  return ok;
}

bool writecells(const char *path, const std::string &header,
                std::initializer_list<const unsigned char *> planes, size_t cells,
                std::string &error) {
  FILE *f = std::fopen(path, "wb");
  bool ok = f && std::fputs(header.c_str(), f) >= 0;
  for (const unsigned char *plane : planes)
    ok = ok && std::fwrite(plane, 1, cells, f) == cells;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = std::string(path) + ": cannot write: " + std::strerror(errno);
  return ok;
}

double cpuseconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU milliseconds per call of `convert`: after one warm-up call (which builds
// the tables), the median of 5 batches of at least 3 calls and 8 ms each, so
// that a burst of load on a shared machine moves the figure little.
template <class F> double timeper(F convert) {
  convert();
  double batches[5];
  for (double &percall : batches) {
    int calls = 0;
    const double start = cpuseconds();
    double spent = 0;
    do {
      convert();
      ++calls;
      spent = cpuseconds() - start;
    } while (calls < 3 || spent < 0.008);
    percall = spent * 1000 / calls;
  }
  std::sort(std::begin(batches), std::end(batches));
  return batches[2];
}

// Cells that each have their own 24-bit colours. tylib's colour modes write
// their cells through this: the characters from the text buffer and the
// per-cell colours (RGB, 3 bytes a cell) from the context's colour buffers.
bool writergbcells(const char *path, int w, int h, const unsigned char *chars,
                   const unsigned char *fg, const unsigned char *bg, std::string &error) {
  const size_t cells = size_t(w) * size_t(h);
  char header[64];
  std::snprintf(header, sizeof header, "rgb %d %d\n", w, h);
  FILE *f = std::fopen(path, "wb");
  bool ok = f && std::fputs(header, f) >= 0 && std::fwrite(chars, 1, cells, f) == cells &&
            std::fwrite(fg, 3, cells, f) == cells && std::fwrite(bg, 3, cells, f) == cells;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = std::string(path) + ": cannot write: " + std::strerror(errno);
  return ok;
}

// A 4x2 screen whose cell i has character 'A' + i (the last one a full
// block, code 219), foreground (30 i, 255 - 30 i, 7) and background
// (i, 2 i, 250 - i).
int rgbsample(const char *out) {
  constexpr int w = 4, h = 2;
  unsigned char chars[w * h], fg[3 * w * h], bg[3 * w * h];
  for (int i = 0; i < w * h; ++i) {
    chars[i] = (unsigned char)(i == w * h - 1 ? 219 : 'A' + i);
    const unsigned char f[3] = {(unsigned char)(30 * i), (unsigned char)(255 - 30 * i), 7};
    const unsigned char b[3] = {(unsigned char)i, (unsigned char)(2 * i),
                                (unsigned char)(250 - i)};
    std::memcpy(fg + 3 * i, f, 3);
    std::memcpy(bg + 3 * i, b, 3);
  }
  std::string error;
  return writergbcells(out, w, h, chars, fg, bg, error) ? 0 : fail(error);
}

int dumpfont(const char *out) {
  const ty_font &font = ty_font16;
  std::string error;
  if (!writecells(out, "", {font.data}, size_t(256) * size_t(font.height), error))
    return fail(error);
  return 0;
}

// The code point a terminal shows for a cell of tylib's colour modes.
uint32_t colourcodepoint(int attr, int byte) {
  // Quadrant masks (1 upper left, 2 upper right, 4 lower left, 8 lower right).
  static const uint32_t kQuadrants[16] = {0x20,   0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                          0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                          0x2584, 0x2599, 0x259F, 0x2588};
  if (attr == TY_QUADRANT) return kQuadrants[byte & 15];
  return ty::font::codepoint(byte);
}

bool writecolourcells(const char *path, ty_context *c, std::string &error) {
  const int w = c->params.width, h = c->params.height;
  const size_t cells = size_t(w) * size_t(h);
  std::vector<unsigned char> points(4 * cells), fg(3 * cells), bg(3 * cells);
  const unsigned char *colours = ty_cellcolours(c);
  if (!colours) {
    error = "no cell colours";
    return false;
  }
  for (size_t i = 0; i < cells; ++i) {
    uint32_t cp = colourcodepoint(c->attrbuffer[i], c->textbuffer[i]);
    for (int b = 0; b < 4; ++b) points[size_t(b) * cells + i] = (unsigned char)(cp >> (8 * b));
    std::memcpy(&fg[3 * i], colours + 6 * i, 3);
    std::memcpy(&bg[3 * i], colours + 6 * i + 3, 3);
  }
  char header[64];
  std::snprintf(header, sizeof header, "rgbu %d %d\n", w, h);
  FILE *f = std::fopen(path, "wb");
  bool ok = f && std::fputs(header, f) >= 0 &&
            std::fwrite(points.data(), 1, points.size(), f) == points.size() &&
            std::fwrite(fg.data(), 1, fg.size(), f) == fg.size() &&
            std::fwrite(bg.data(), 1, bg.size(), f) == bg.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) error = std::string(path) + ": cannot write: " + std::strerror(errno);
  return ok;
}

// Writes the cells of `c` (a mem_d context) in the ANSI format to `path`: a
// save context of the same size and colour bits is given the cells, and its
// flush writes them as the library's ANSI writer does (characters beyond ASCII
// as their UTF-8 glyphs, whatever the format's mask).
bool writeansi(const char *path, ty_context *c, std::string &error) {
  ty_displayparams params = {};
  params.font = c->params.font;
  params.supported = c->params.supported & ~(TY_EXTENDED | TY_EIGHT);
  params.width = c->params.width;
  params.height = c->params.height;
  ty_savetarget target = {path, &ty_ansi_format, nullptr};
  ty_context *a = ty_init(&save_d, &params, &target);
  if (!a || a->params.width != c->params.width || a->params.height != c->params.height ||
      (a->params.supported & (TY_COLOURS | TY_PALETTE256)) !=
          (c->params.supported & (TY_COLOURS | TY_PALETTE256))) {
    if (a) ty_close(a);
    error = "the ANSI format does not take the context's cells";
    return false;
  }
  const size_t cells = size_t(c->params.width) * size_t(c->params.height);
  std::memcpy(a->textbuffer, c->textbuffer, cells);
  std::memcpy(a->attrbuffer, c->attrbuffer, cells);
  if (c->params.supported & TY_COLOURS) {
    unsigned char *to = ty_cellcolours(a);
    if (!to) {
      ty_close(a);
      error = "out of memory";
      return false;
    }
    std::memcpy(to, ty_cellcolours(c), 6 * cells);
  }
  ty_flush(a);
  const int failed = ty_displayerror(a);
  ty_close(a);
  if (failed) error = std::string(path) + ": " + std::strerror(failed);
  return !failed;
}

// Renders through mem_d; with `ansi` also writes the cells in the ANSI format
// there. With `fontfile` the context renders with that face's model.
int tylib(const char *mode, const char *maskarg, const char *in, const char *out,
          const char *ansi, const char *fontfile, int fontsize) {
  const int dither = !std::strcmp(mode, "none") ? 0 : !std::strcmp(mode, "ed") ? 1
                     : !std::strcmp(mode, "fs") ? 2 : !std::strcmp(mode, "fast") ? -1 : -2;
  if (dither == -2) return fail(std::string("unknown rendering ") + mode);
  char *end = nullptr;
  const long mask = std::strtol(maskarg, &end, 0);
  if (*end || mask <= 0) return fail(std::string("bad mask ") + maskarg);
  picture pic;
  std::string error;
  if (!readpgm(in, pic, error)) return fail(error);
  if (pic.width % 2 || pic.height % 2) return fail(std::string(in) + ": odd size");

  tyfont *font = nullptr;
  double modelms = 0;
  if (fontfile) {
    tyfont_request request = {fontfile, fontsize, 8, 16, 1};  // the raster's cell
    char why[512];
    const double start = cpuseconds();
    font = tyfont_load(&request, why, sizeof why);
    modelms = (cpuseconds() - start) * 1000;
    if (!font) return fail(why);
  }
  ty_displayparams params = {};
  params.font = &ty_font16;
  params.supported = int(mask);
  params.width = pic.width / 2;
  params.height = pic.height / 2;
  ty_context *c = ty_init(&mem_d, &params, nullptr);
  if (!c) return fail("ty_init failed on mem_d");
  if (c->imgwidth != pic.width || c->imgheight != pic.height) {
    ty_close(c);
    return fail(std::string(in) + ": the context did not take the picture's size");
  }
  if (font) {
    ty_setglyphmodel(c, tyfont_model(font, c->params.supported));
    // The table is part of the model's first build.
    const double start = cpuseconds();
    if (!ty_mktable(c)) return fail("out of memory");
    modelms += (cpuseconds() - start) * 1000;
  }
  const bool colour = c->params.supported & TY_COLOURS;
  if (pic.channels == 3) {
    unsigned char *rgb = colour ? ty_colourimage(c, 1) : nullptr;
    if (!rgb) return fail("a colour picture needs TY_COLOURS");
    std::memcpy(rgb, pic.pixels.data(), pic.pixels.size());
  } else {
    std::memcpy(c->imagebuffer, pic.pixels.data(), pic.pixels.size());
  }
  const int w = c->params.width, h = c->params.height;
  ty_renderparams rp = {0, 0, 1.0f, dither < 0 ? 0 : dither, 0, 0};
  const double ms = dither < 0 ? timeper([&] { ty_fastrender(c, 0, 0, w, h); })
                               : timeper([&] { ty_render(c, &rp, 0, 0, w, h); });
  char header[128];
  std::snprintf(header, sizeof header, "ty %d %d %.6g %.6g\n", w, h, c->params.dimmul,
                c->params.boldmul);
  bool ok = colour ? writecolourcells(out, c, error)
                   : writecells(out, header, {c->textbuffer, c->attrbuffer},
                                size_t(w) * size_t(h), error);
  if (ok && ansi) ok = writeansi(ansi, c, error);
  const int supported = c->params.supported;
  ty_close(c);
  tyfont_close(font);
  if (!ok) return fail(error);
  std::printf("cpu_ms %.6f\nsupported %#x\n", ms, unsigned(supported));
  if (font) std::printf("model_ms %.6f\n", modelms);
  return 0;
}

// The loader's raster of codes 1 to 255 in an 8x16 cell, 255 x 16 x 8 bytes,
// for the check against the benchmark's own raster.
int glyphs(const char *fontfile, int size, const char *out) {
  uint32_t points[255];
  for (int code = 1; code < 256; ++code) points[code - 1] = ty::font::codepoint(code);
  ty::font::rasterjob job{fontfile, 0, size, 8, 16, points, 255};
  ty::font::raster r{};
  char why[512];
  if (!ty::font::freetyperasteriser().draw(job, r, why, sizeof why)) return fail(why);
  std::string error;
  bool ok = writecells(out, "", {r.alpha}, size_t(255) * 16 * 8, error);
  std::free(r.alpha);
  std::free(r.present);
  return ok ? 0 : fail(error);
}

#ifdef TY_QUALITY_CACA
// libcaca's dither of the grey picture onto a w x h canvas, ASCII characters.
int caca(const char *color, const char *algorithm, const char *in, int w, int h,
         const char *out) {
  picture pic;
  std::string error;
  if (!readpgm(in, pic, error)) return fail(error);
  caca_canvas_t *cv = caca_create_canvas(w, h);
  caca_dither_t *d = caca_create_dither(8, pic.width, pic.height, pic.width, 0, 0, 0, 0);
  if (!cv || !d) return fail("cannot create the libcaca canvas or dither");
  unsigned int grey[256], alpha[256];
  for (int i = 0; i < 256; ++i) {
    grey[i] = unsigned(i) * 0xFFF / 255;
    alpha[i] = 0xFFF;
  }
  caca_set_dither_palette(d, grey, grey, grey, alpha);
  if (caca_set_dither_charset(d, "ascii") || caca_set_dither_color(d, color) ||
      caca_set_dither_algorithm(d, algorithm))
    return fail(std::string("libcaca refuses ") + color + " / " + algorithm);
  const double ms = timeper([&] { caca_dither_bitmap(cv, 0, 0, w, h, d, pic.pixels.data()); });

  const size_t cells = size_t(w) * size_t(h);
  std::vector<unsigned char> chars(cells), fg(cells), bg(cells);
  const uint32_t *text = caca_get_canvas_chars(cv);
  const uint32_t *attrs = caca_get_canvas_attrs(cv);
  for (size_t i = 0; i < cells; ++i) {
    chars[i] = text[i] < 128 ? (unsigned char)text[i] : '?';
    fg[i] = caca_attr_to_ansi_fg(attrs[i]);
    bg[i] = caca_attr_to_ansi_bg(attrs[i]);
  }
  caca_free_dither(d);
  caca_free_canvas(cv);
  char header[64];
  std::snprintf(header, sizeof header, "vga %d %d\n", w, h);
  if (!writecells(out, header, {chars.data(), fg.data(), bg.data()}, cells, error))
    return fail(error);
  std::printf("cpu_ms %.6f\n", ms);
  return 0;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "font" && argc == 3) return dumpfont(argv[2]);
  if (what == "rgbsample" && argc == 3) return rgbsample(argv[2]);
  if (what == "tylib" && (argc == 6 || argc == 8))
    return tylib(argv[2], argv[3], argv[4], argv[5], nullptr, argc == 8 ? argv[6] : nullptr,
                 argc == 8 ? std::atoi(argv[7]) : 0);
  if (what == "ansi" && (argc == 7 || argc == 9))
    return tylib(argv[2], argv[3], argv[4], argv[5], argv[6], argc == 9 ? argv[7] : nullptr,
                 argc == 9 ? std::atoi(argv[8]) : 0);
  if (what == "glyphs" && argc == 5) return glyphs(argv[2], std::atoi(argv[3]), argv[4]);
#ifdef TY_QUALITY_CACA
  if (what == "caca" && argc == 8)
    return caca(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]), argv[7]);
#endif
  std::fprintf(stderr,
               "usage: quality_render font OUT\n"
               "       quality_render tylib none|ed|fs|fast MASK IN OUT [FONTFILE PX]\n"
               "       quality_render ansi none|ed|fs|fast MASK IN OUT OUT.ansi [FONTFILE PX]\n"
               "       quality_render glyphs FONTFILE PX OUT\n"
               "       quality_render caca COLOR ALGORITHM IN.pgm W H OUT\n"
               "       quality_render rgbsample OUT\n");
  return 2;
}
