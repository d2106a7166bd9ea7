// Benchmarks of the table build and the renderers on a photo-like picture.
#include <benchmark/benchmark.h>

#include "benchpicture.h"
#include "tylib.h"

namespace {

void BM_MkTable(benchmark::State &state) {
  ty_context *c = benchpicture::open(80, 25, int(state.range(0)));
  for (auto _ : state) {
    ty_setsupported(c, int(state.range(0)));  // drops the table
    benchmark::DoNotOptimize(ty_mktable(c));
  }
  ty_close(c);
}
BENCHMARK(BM_MkTable)
    ->ArgName("mask")
    ->Arg(7)
    ->Arg(0x1F)
    ->Arg(0x19F)
    ->Arg(7 | TY_GREYS)
    ->Arg(0x19F | TY_GREYS)
    ->Unit(benchmark::kMillisecond);

void sizes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"w", "h"})->Args({80, 25})->Args({320, 100})->Args({960, 540});
}

void report(benchmark::State &state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

template <int Dither>
void BM_Render(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ty_context *c = benchpicture::open(w, h);
  ty_renderparams p = {0, 0, 1.0f, Dither, 0, 0};
  for (auto _ : state) {
    ty_render(c, &p, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  report(state);
  ty_close(c);
}
BENCHMARK(BM_Render<0>)->Name("BM_Render/none")->Apply(sizes);
BENCHMARK(BM_Render<1>)->Name("BM_Render/distribution")->Apply(sizes);
BENCHMARK(BM_Render<2>)->Name("BM_Render/floyd_steinberg")->Apply(sizes);

void BM_FastRender(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ty_context *c = benchpicture::open(w, h);
  for (auto _ : state) {
    ty_fastrender(c, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  report(state);
  ty_close(c);
}
BENCHMARK(BM_FastRender)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
