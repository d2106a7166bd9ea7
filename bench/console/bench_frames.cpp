// Turning a context into terminal bytes, per frame of an animated fire: the
// console driver's path (cells copied as colour pairs into the shadow
// screen) and the terminal display's (cells straight into it), next to a raw
// write of the same bytes to a pseudo-terminal (the limit), libcaca's ANSI
// export and chafa's output of the same frames. Ratios at the end.
#include <benchmark/benchmark.h>
#include <caca.h>
#include <chafa.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "drivers/os2/colours.h"
#include "drivers/tty/greys.h"
#include "fire.h"
#include "terminal/screen.h"
#include "text/writeall.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

const int kSizes[][2] = {{80, 25}, {320, 100}, {960, 540}};
constexpr int kFrames = 24;

// Frames of tyfire's fire: cells, and the grey picture they were rendered from.
struct frames {
  int w, h;
  std::vector<std::vector<unsigned char>> text, attr, grey;
};

int fixedrandom() {
  static unsigned state = 1;
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

const frames &firefor(int w, int h) {
  static std::map<std::pair<int, int>, frames> made;
  auto it = made.find({w, h});
  if (it != made.end()) return it->second;
  frames &f = made[{w, h}];
  f.w = w;
  f.h = h;
  ty_displayparams p = ty_defparams;
  p.width = w;
  p.height = h;
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  static fire_state fire;
  fire_init(&fire, c->imgheight, fixedrandom);
  ty_renderparams r = ty_defrenderparams;
  for (int i = 0; i < 60 + kFrames; ++i) {
    fire_step(&fire, c->imagebuffer, c->imgwidth, c->imgheight);
    if (i < 60) continue;
    ty_renderpalette(c, fire.grey, &r, 0, 0, w, h);
    std::size_t cells = static_cast<std::size_t>(w) * h, pixels = cells * 4;
    f.text.emplace_back(c->textbuffer, c->textbuffer + cells);
    f.attr.emplace_back(c->attrbuffer, c->attrbuffer + cells);
    std::vector<unsigned char> g(pixels);
    for (std::size_t k = 0; k < pixels; ++k) g[k] = static_cast<unsigned char>(fire.grey[c->imagebuffer[k]] * 255 / 98);
    f.grey.push_back(std::move(g));
  }
  ty_close(c);
  return f;
}

// A shadow screen with room for a frame's bytes, counted but not written.
struct screen {
  std::vector<cell> shown, wanted;
  std::vector<char> bytes;
  termscreen s;
  outsink out;
  screen(int w, int h, const sgrpalette *palette)
      : shown(static_cast<std::size_t>(w) * h), wanted(shown.size()), bytes(shown.size() * 16 + 4096) {
    s.palette = palette;
    s.attach(shown.data(), wanted.data(), w, h, w);
    s.assumecolour(0x07);
    s.cursorwanted = s.cursorshown = false;
    out.data = bytes.data();
    out.capacity = bytes.size();
  }
};

void perframe(benchmark::State &state, std::size_t bytes, std::size_t frames) {
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames ? frames : 1);
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

// The console driver: a row of colour pairs per row, written into the
// shadow screen, then the update.
void console(benchmark::State &state, int w, int h) {
  const frames &f = firefor(w, h);
  screen sc(w, h, &consolepalette);
  std::vector<unsigned char> pairs(2 * static_cast<std::size_t>(w));
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    const auto &text = f.text[n % kFrames], &attr = f.attr[n % kFrames];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        pairs[2 * x] = text[y * w + x];
        pairs[2 * x + 1] = consolecolour(attr[y * w + x]);
      }
      sc.s.write(pairs.data(), w, y, 0);
    }
    sc.out.length = 0;
    sc.s.update(sc.out);
    bytes += sc.out.length;
    ++n;
  }
  perframe(state, bytes, n);
}

// The terminal display: cells straight into the shadow screen, greys of the
// 256 colours.
void tty(benchmark::State &state, int w, int h) {
  const frames &f = firefor(w, h);
  static sgrpalette greys;
  buildgreys(greys, colourdepth::ramp256, 5.3, 2.7);
  screen sc(w, h, &greys);
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    makecells(sc.wanted.data(), f.text[n % kFrames].data(), f.attr[n % kFrames].data(), sc.wanted.size());
    sc.out.length = 0;
    sc.s.update(sc.out);
    bytes += sc.out.length;
    ++n;
  }
  perframe(state, bytes, n);
}

// The bytes the terminal display sends for each frame, written to a
// pseudo-terminal that a thread drains.
void rawwrite(benchmark::State &state, int w, int h) {
  const frames &f = firefor(w, h);
  static sgrpalette greys;
  buildgreys(greys, colourdepth::ramp256, 5.3, 2.7);
  screen sc(w, h, &greys);
  std::vector<std::string> out;
  for (int k = 0; k < kFrames * 2; ++k) {
    makecells(sc.wanted.data(), f.text[k % kFrames].data(), f.attr[k % kFrames].data(), sc.wanted.size());
    sc.out.length = 0;
    sc.s.update(sc.out);
    if (k >= kFrames) out.emplace_back(sc.out.data, sc.out.length);
  }
  int master, slave;
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::atomic<bool> done{false};
  std::thread drain([&] {
    char buf[65536];
    while (!done) {
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) <= 0) break;
    }
  });
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    writeall(slave, out[n % kFrames].data(), out[n % kFrames].size());
    bytes += out[n % kFrames].size();
    ++n;
  }
  done = true;
  drain.join();
  close(slave);
  close(master);
  perframe(state, bytes, n);
}

// libcaca's ANSI export of a canvas dithered from the same frame (the
// dithering is not timed).
void caca(benchmark::State &state, int w, int h) {
  const frames &f = firefor(w, h);
  caca_canvas_t *cv = caca_create_canvas(w, h);
  caca_dither_t *d = caca_create_dither(8, 2 * w, 2 * h, 2 * w, 0, 0, 0, 0);
  unsigned grey[256], alpha[256];
  for (int i = 0; i < 256; ++i) grey[i] = static_cast<unsigned>(i * 4095 / 255), alpha[i] = 4095;
  caca_set_dither_palette(d, grey, grey, grey, alpha);
  caca_set_dither_color(d, "fullgray");
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    caca_dither_bitmap(cv, 0, 0, w, h, d, f.grey[n % kFrames].data());
    state.ResumeTiming();
    size_t size = 0;
    void *ansi = caca_export_canvas_to_memory(cv, "ansi", &size);
    bytes += size;
    free(ansi);
    ++n;
  }
  caca_free_dither(d);
  caca_free_canvas(cv);
  perframe(state, bytes, n);
}

// chafa's output of a canvas drawn from a frame of the fire (drawn once:
// chafa's drawing is slow and not what is compared), in 256 colours.
void chafa(benchmark::State &state, int w, int h) {
  const frames &f = firefor(w, h);
  chafa_set_n_threads(1);
  ChafaCanvasConfig *config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_240);
  ChafaCanvas *canvas = chafa_canvas_new(config);
  std::vector<unsigned char> rgba(static_cast<std::size_t>(16) * w * h);
  const auto &g = f.grey[0];
  for (std::size_t k = 0; k < g.size(); ++k) {
    rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = g[k];
    rgba[4 * k + 3] = 255;
  }
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba.data(), 2 * w, 2 * h, 8 * w);
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    GString *s = chafa_canvas_print(canvas, nullptr);
    bytes += s->len;
    g_string_free(s, TRUE);
    ++n;
  }
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  perframe(state, bytes, n);
}

std::string name(const char *what, int w, int h) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s/%dx%d", what, w, h);
  return buf;
}

// Keeps frames per second of every run for the ratio table.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate[r.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char **argv) {
  for (const auto &s : kSizes) {
    int w = s[0], h = s[1];
    benchmark::RegisterBenchmark(name("encode_tty", w, h).c_str(), tty, w, h);
    benchmark::RegisterBenchmark(name("encode_console", w, h).c_str(), console, w, h);
    benchmark::RegisterBenchmark(name("write_pty", w, h).c_str(), rawwrite, w, h);
    benchmark::RegisterBenchmark(name("caca_ansi", w, h).c_str(), caca, w, h);
    benchmark::RegisterBenchmark(name("chafa_print", w, h).c_str(), chafa, w, h);
  }
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\nFrames per second, ratios:\n");
  for (const auto &s : kSizes) {
    auto ratio = [&](const char *a, const char *b) {
      double x = collector.rate[name(a, s[0], s[1])], y = collector.rate[name(b, s[0], s[1])];
      if (x > 0 && y > 0) std::printf("  %4dx%-4d %-14s / %-12s %8.2fx\n", s[0], s[1], a, b, x / y);
    };
    ratio("encode_tty", "write_pty");
    ratio("encode_tty", "caca_ansi");
    ratio("encode_tty", "chafa_print");
    ratio("encode_console", "caca_ansi");
  }
  benchmark::Shutdown();
  return 0;
}
