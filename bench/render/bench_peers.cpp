// Side-by-side benchmark: this library's renderer and the peer libraries a user would
// pick instead (libcaca's dithering, chafa's canvas), on the same grey picture and
// canvas sizes, and colour cells beside chafa's truecolor canvas, one thread, with
// the speed ratios printed at the end.
#include <benchmark/benchmark.h>
#include <caca.h>
#include <chafa.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "benchpicture.h"
#include "ratios.h"
#include "tylib.h"

namespace {

// Columns and rows of each canvas. The same table drives both the registration and the closing
// ratios in main, so a size added here is measured and also looked up.
const int kSizes[][2] = {{80, 25}, {320, 100}, {960, 540}};
// The attribute masks for the grey runs: kGreys only adds TY_GREYS to kClassic, so the paired
// benchmarks differ in nothing else.
constexpr int kClassic = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;
constexpr int kGreys = kClassic | TY_GREYS;

// Turns a finished run into the items_per_second counter that Collector::rate reads by default. It
// is called after the timed loop, when the iteration count is final: at 80x25 each iteration adds
// 2000 cells. The product is widened to 64 bits first, as many iterations of a large canvas would
// overflow an int.
void cells(benchmark::State &state, int w, int h) {
  state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

void ours(benchmark::State &state, int w, int h, int dither, int mask) {
  // Opening the context also draws the picture and builds the table, so the loop below times
  // ty_render alone.
  ty_context *c = benchpicture::open(w, h, mask);
  ty_renderparams p = {0, 0, 1.0f, dither, 0, 0};
  for (auto _ : state) {
    ty_render(c, &p, 0, 0, w, h);
    // Makes the compiler treat memory as read here, so the rendered cells count as used and their
    // stores can't be dropped.
    benchmark::ClobberMemory();
  }
  cells(state, w, h);
  ty_close(c);
}

// libcaca: an 8-bit grey bitmap through a grey palette, ASCII characters, full grey
// (16-colour greys for foreground and background).
void caca(benchmark::State &state, int w, int h, const char *algorithm) {
  // Two pixels per cell each way, one byte each: 80x25 cells take 160x50 pixels, or 8000 bytes.
  std::vector<unsigned char> img(size_t(4 * w * h));
  benchpicture::photo(img.data(), 2 * w, 2 * h);
  caca_canvas_t *cv = caca_create_canvas(w, h);
  // 8 bits per pixel with a pitch of 2w bytes; the colour masks are zero because pixels are
  // palette indices.
  caca_dither_t *d = caca_create_dither(8, 2 * w, 2 * h, 2 * w, 0, 0, 0, 0);
  unsigned int grey[256], alpha[256];
  for (int i = 0; i < 256; ++i) {
    // libcaca's palette entries run from 0 to 0xFFF, so 8-bit greys are stretched: 0 stays 0, 128
    // becomes 2055 and 255 becomes 4095.
    grey[i] = unsigned(i) * 0xFFF / 255;
    alpha[i] = 0xFFF;
  }
  // One ramp serves as red, green and blue, which keeps every entry neutral; alpha is opaque
  // throughout.
  caca_set_dither_palette(d, grey, grey, grey, alpha);
  caca_set_dither_algorithm(d, algorithm);
  caca_set_dither_charset(d, "ascii");
  caca_set_dither_color(d, "fullgray");
  for (auto _ : state) {
    caca_dither_bitmap(cv, 0, 0, w, h, d, img.data());
    benchmark::ClobberMemory();
  }
  cells(state, w, h);
  caca_free_dither(d);
  caca_free_canvas(cv);
}

// chafa: the same picture as RGBA, ASCII symbols, foreground/background only.
void chafa(benchmark::State &state, int w, int h) {
  std::vector<unsigned char> grey(size_t(4 * w * h));
  benchpicture::photo(grey.data(), 2 * w, 2 * h);
  std::vector<unsigned char> rgba(grey.size() * 4);
  for (size_t i = 0; i < grey.size(); ++i) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
    rgba[4 * i + 3] = 255;
  }
  // chafa may otherwise spread the drawing over several threads, which would skew a comparison of
  // single-threaded speed.
  chafa_set_n_threads(1);
  ChafaSymbolMap *map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(map, CHAFA_SYMBOL_TAG_ASCII);
  // The configuration has to be complete before chafa_canvas_new, which takes its own copy; later
  // changes would not reach the canvas.
  ChafaCanvasConfig *config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_symbol_map(config, map);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_FGBG);
  ChafaCanvas *canvas = chafa_canvas_new(config);
  for (auto _ : state) {
    // The row stride is in bytes: 2w pixels of four bytes, so 640 for 80 columns.
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), 2 * w,
                                 2 * h, 8 * w);
    benchmark::ClobberMemory();
  }
  cells(state, w, h);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
}

// Colour cells: our renderer on a colour picture, 24 bits, every glyph (ASCII,
// blocks and quadrants) or ASCII only.
constexpr int kColourAscii = kClassic | TY_COLOURS;
constexpr int kColourAll = kColourAscii | TY_EIGHT | TY_QUADRANTS;
const int kColourSizes[][2] = {{80, 25}, {160, 50}, {320, 100}};

void colourours(benchmark::State &state, int w, int h, int mask) {
  ty_context *c = benchpicture::open(w, h, mask);
  // The colour picture is written over the context's colour buffer before timing, at the pixel
  // size the context itself reports.
  benchpicture::colourphoto(ty_colourimage(c, 1), c->imgwidth, c->imgheight);
  ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
  for (auto _ : state) {
    ty_render(c, &p, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  cells(state, w, h);
  ty_close(c);
}

// chafa in truecolor on the same picture, its default symbols or ASCII.
void chafacolour(benchmark::State &state, int w, int h, bool ascii) {
  // There are 4wh pixels, at three bytes for the source and four for chafa: 24000 and 32000 bytes
  // at 80x25. The conversion stays outside the timed loop.
  std::vector<unsigned char> rgb(size_t(12 * w * h)), rgba(size_t(16 * w * h));
  benchpicture::colourphoto(rgb.data(), 2 * w, 2 * h);
  for (size_t i = 0; i < size_t(4 * w * h); ++i) {
    for (int ch = 0; ch < 3; ++ch) rgba[4 * i + size_t(ch)] = rgb[3 * i + size_t(ch)];
    rgba[4 * i + 3] = 255;
  }
  chafa_set_n_threads(1);
  ChafaCanvasConfig *config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  // Stays null when the default symbols are wanted, so the release at the end has to test it.
  ChafaSymbolMap *map = nullptr;
  if (ascii) {
    map = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(map, CHAFA_SYMBOL_TAG_ASCII);
    chafa_canvas_config_set_symbol_map(config, map);
  }
  ChafaCanvas *canvas = chafa_canvas_new(config);
  for (auto _ : state) {
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), 2 * w,
                                 2 * h, 8 * w);
    benchmark::ClobberMemory();
  }
  cells(state, w, h);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  if (map) chafa_symbol_map_unref(map);
}

// Benchmark name of one library at one canvas size, e.g. "chafa/80x25".
std::string name(const char *what, int w, int h) {
  // Registration and ratio lookup both build names here, so they match exactly. The longest in
  // use, "chafa_truecolor_ascii/320x100", has 29 characters; longer than 63 would be cut.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s/%dx%d", what, w, h);
  return buf;
}

}  // namespace

int main(int argc, char **argv) {
  for (const auto &s : kSizes) {
    int w = s[0], h = s[1];
    // The arguments after the function are stored and passed on at each run. In these calls the
    // fifth is the dither mode: 2 for the "_fs" names, 0 for "_none".
    benchmark::RegisterBenchmark(name("ty_render_fs", w, h).c_str(), ours, w, h, 2, kClassic);
    benchmark::RegisterBenchmark(name("ty_render_none", w, h).c_str(), ours, w, h, 0, kClassic);
    benchmark::RegisterBenchmark(name("ty_greys_fs", w, h).c_str(), ours, w, h, 2, kGreys);
    benchmark::RegisterBenchmark(name("ty_greys_none", w, h).c_str(), ours, w, h, 0, kGreys);
    benchmark::RegisterBenchmark(name("caca_fstein", w, h).c_str(), caca, w, h, "fstein");
    benchmark::RegisterBenchmark(name("caca_none", w, h).c_str(), caca, w, h, "none");
    benchmark::RegisterBenchmark(name("chafa", w, h).c_str(), chafa, w, h);
  }
  for (const auto &s : kColourSizes) {
    int w = s[0], h = s[1];
    benchmark::RegisterBenchmark(name("ty_colour", w, h).c_str(), colourours, w, h, kColourAll);
    benchmark::RegisterBenchmark(name("ty_colour_ascii", w, h).c_str(), colourours, w, h,
                                 kColourAscii);
    benchmark::RegisterBenchmark(name("chafa_truecolor", w, h).c_str(), chafacolour, w, h, false);
    benchmark::RegisterBenchmark(name("chafa_truecolor_ascii", w, h).c_str(), chafacolour, w, h,
                                 true);
  }
  // Handles the library's own flags, such as a name filter, so it must precede the run.
  benchmark::Initialize(&argc, argv);
  benchratios::Collector collector;
  // The collector prints the usual console table and keeps the counters for the ratios below.
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\nSpeed ratios (cells per second, this library / peer):\n");
  for (const auto &s : kSizes) {
    auto ratio = [&](const char *a, const char *b) {
      // A benchmark that was filtered out has rate 0, so its ratio is skipped rather than divided
      // by zero. Rates of 200 and 50 million cells per second print as 4.0x.
      double x = collector.rate(name(a, s[0], s[1])), y = collector.rate(name(b, s[0], s[1]));
      if (x > 0 && y > 0)
        std::printf("  %4dx%-4d %-16s / %-12s %8.1fx\n", s[0], s[1], a, b, x / y);
    };
    ratio("ty_render_fs", "caca_fstein");
    ratio("ty_render_none", "caca_none");
    ratio("ty_render_fs", "chafa");
    ratio("ty_greys_fs", "caca_fstein");
    ratio("ty_greys_none", "caca_none");
    ratio("ty_greys_fs", "chafa");
  }
  std::printf("\nColour cells, 24 bits (cells per second, this library / chafa):\n");
  for (const auto &s : kColourSizes) {
    auto ratio = [&](const char *a, const char *b) {
      double x = collector.rate(name(a, s[0], s[1])), y = collector.rate(name(b, s[0], s[1]));
      if (x > 0 && y > 0)
        std::printf("  %4dx%-4d %-16s / %-22s %8.1fx\n", s[0], s[1], a, b, x / y);
    };
    // Each pair uses a like choice of glyphs: the wide set against chafa's defaults, then ASCII
    // against ASCII.
    ratio("ty_colour", "chafa_truecolor");
    ratio("ty_colour_ascii", "chafa_truecolor_ascii");
  }
  benchmark::Shutdown();
  return 0;
}
