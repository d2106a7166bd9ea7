// tyfire's frame step at two screen sizes, on the memory driver.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fire.h"
#include "tylib.h"

namespace {

ty_context *open(int width, int height) {
  ty_displayparams p = ty_defparams;
  p.width = width;
  p.height = height;
  return ty_init(&mem_d, &p, nullptr);
}

// Feeding, rising and rendering through the grey palette: one whole frame.
void BM_FireFrame(benchmark::State &state) {
  ty_context *c = open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  ty_renderparams *params = ty_getrenderparams();
  if (!c || !params) {
    state.SkipWithError("no context");
    return;
  }
  static fire_state fire;
  fire_init(&fire, c->imgheight, rand);
  ty_mktable(c);  // built once by the first frame of the program
  for (auto _ : state) {
    fire_step(&fire, c->imagebuffer, c->imgwidth, c->imgheight);
    ty_renderpalette(c, fire.grey, params, 0, 0, c->params.width, c->params.height);
    ty_flush(c);
    benchmark::DoNotOptimize(c->textbuffer[0]);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  std::free(params);
  ty_close(c);
}

// The heat field alone, without rendering.
void BM_FireHeat(benchmark::State &state) {
  int w = 2 * static_cast<int>(state.range(0)), h = 2 * static_cast<int>(state.range(1));
  auto *image = static_cast<unsigned char *>(std::calloc(static_cast<size_t>(w) * h, 1));
  static fire_state fire;
  fire_init(&fire, h, rand);
  for (auto _ : state) {
    fire_step(&fire, image, w, h);
    benchmark::DoNotOptimize(image[0]);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  std::free(image);
}

BENCHMARK(BM_FireFrame)->Args({80, 25})->Args({320, 100})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FireHeat)->Args({80, 25})->Args({320, 100})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
