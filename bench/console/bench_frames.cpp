// Bytes the terminal layer sends for an animated fire: a frame after the
// first (only the changed cells) against a full redraw of the same frame
// (every cell sent, with the same cursor and colour savings).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "terminal/screen.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

constexpr unsigned char kColours[6] = {0x07, 0x08, 0x0F, 0x47, 0x70, 0x1F};

// A fire in the image buffer: heat fed near the bottom rises and fades.
struct fire {
  ty_context *c;
  std::vector<int> decay;
  int palette[256];
  unsigned frame = 0;

  explicit fire(ty_context *context) : c(context), decay(1280) {
    int minus = 800 / (c->imgheight - 4);
    if (minus == 0) minus = 1;
    for (int s = 0; s < 1280; ++s) decay[s] = s > minus ? (s - minus) / 5 : 0;
    for (int h = 0; h < 256; ++h) palette[h] = h * 98 / 255;
  }

  void step() {
    ++frame;
    int w = c->imgwidth, h = c->imgheight;
    unsigned char *img = c->imagebuffer;
    unsigned char *row = img + (h - 4) * w;
    int a = 1, b = 4 * w + 1;
    for (int x = 0; x < w;) {
      int lim = std::min({a, b, static_cast<int>(frame)});
      int v = std::rand() % lim;
      int n = std::rand() % 6;
      for (; x < w && n; --n, ++x, a += 4, b -= 4) {
        row[x] = static_cast<unsigned char>(v);
        v += std::rand() % 6 - 2;
        row[x + w] = static_cast<unsigned char>(v);
        v += std::rand() % 6 - 2;
      }
      if (x < w) row[x + 2 * w] = static_cast<unsigned char>(v);
      ++x, a += 4, b -= 4;
    }
    for (int i = 0; i <= (h - 4) * w; ++i)
      img[i] = static_cast<unsigned char>(
          decay[img[i + w - 1] + img[i + w] + img[i + w + 1] + img[i + 2 * w - 1] + img[i + 2 * w + 1]]);
    ty_renderpalette(c, palette, &ty_defrenderparams, 0, 0, c->params.width, c->params.height);
  }
};

// Hands the context's cells to the shadow screen as the console driver does.
void present(ty_context *c, termscreen &s, outsink &out) {
  std::vector<unsigned char> pairs(2 * c->params.width);
  for (int y = 0; y < c->params.height; ++y) {
    for (int x = 0; x < c->params.width; ++x) {
      int i = y * c->params.width + x;
      pairs[2 * x] = c->textbuffer[i];
      unsigned char a = c->attrbuffer[i];
      pairs[2 * x + 1] = a < 6 ? kColours[a] : 0x07;
    }
    s.write(pairs.data(), c->params.width, y, 0);
  }
  s.update(out);
  out.flush();
}

struct screenbuffers {
  std::vector<cell> shown, wanted;
  std::vector<char> bytes;
  termscreen s;
  outsink out;
  screenbuffers(int w, int h) : shown(w * h), wanted(w * h), bytes(w * h * 16 + 4096) {
    s.attach(shown.data(), wanted.data(), w, h, w);
    s.assumecolour(0x07);
    s.cursorwanted = false;
    s.cursorshown = false;
    out.data = bytes.data();
    out.capacity = bytes.size();
  }
};

void FireFrames(benchmark::State &state) {
  ty_displayparams p = ty_defparams;
  p.width = static_cast<int>(state.range(0));
  p.height = static_cast<int>(state.range(1));
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  std::srand(1);
  fire f(c);
  for (int i = 0; i < 100; ++i) f.step();  // let the fire grow
  screenbuffers live(p.width, p.height);
  present(c, live.s, live.out);
  std::size_t frames = 0, incremental = 0, full = 0, writes = 0;
  for (auto _ : state) {
    f.step();
    std::size_t before = live.out.total, writesbefore = live.out.writes;
    present(c, live.s, live.out);
    incremental += live.out.total - before;
    writes += live.out.writes - writesbefore;
    state.PauseTiming();
    // A full redraw: the same frame sent as if every cell had changed.
    screenbuffers fresh(p.width, p.height);
    for (cell &v : fresh.shown) v = 0xFFFF;
    present(c, fresh.s, fresh.out);
    full += fresh.out.total;
    state.ResumeTiming();
    ++frames;
  }
  state.counters["bytes_per_frame"] = static_cast<double>(incremental) / static_cast<double>(frames);
  state.counters["full_redraw_bytes"] = static_cast<double>(full) / static_cast<double>(frames);
  state.counters["writes_per_frame"] = static_cast<double>(writes) / static_cast<double>(frames);
  ty_close(c);
}
BENCHMARK(FireFrames)->Args({80, 25})->Args({80, 50})->Args({160, 50});

}  // namespace

BENCHMARK_MAIN();
