// Benchmarks of the table build and the renderers on a photo-like picture.
#include <benchmark/benchmark.h>

#include "benchpicture.h"
#include "tylib.h"

namespace {

// Times the table build alone. benchpicture::open has already built a table, and ty_mktable builds
// one for a context that has none, so each pass first sets the same mask again.
void BM_MkTable(benchmark::State &state) {
  ty_context *c = benchpicture::open(80, 25, int(state.range(0)));
  for (auto _ : state) {
    ty_setsupported(c, int(state.range(0)));  // drops the table
    benchmark::DoNotOptimize(ty_mktable(c));
  }
  ty_close(c);
}
// 7 is normal, dim and bold; 0x1F is all five attributes; 0x19F adds TY_EXTENDED (0x80) and
// TY_EIGHT (0x100).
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

// Counts cells as items, so rates compare across sizes: 80 x 25 is 2000 items per iteration.
void report(benchmark::State &state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * state.range(1));
}

constexpr int kClassic = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;
constexpr int kGreys = kClassic | TY_GREYS;

// The table is built in open, before the timed loop, so the loop measures rendering only.
template <int Dither, int Mask>
void BM_Render(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ty_context *c = benchpicture::open(w, h, Mask);
  ty_renderparams p = {0, 0, 1.0f, Dither, 0, 0};
  for (auto _ : state) {
    ty_render(c, &p, 0, 0, w, h);
    // Makes the compiler assume the buffers are read, so the stores are kept.
    benchmark::ClobberMemory();
  }
  report(state);
  ty_close(c);
}
BENCHMARK(BM_Render<0, kClassic>)->Name("BM_Render/none")->Apply(sizes);
BENCHMARK(BM_Render<1, kClassic>)->Name("BM_Render/distribution")->Apply(sizes);
BENCHMARK(BM_Render<2, kClassic>)->Name("BM_Render/floyd_steinberg")->Apply(sizes);
BENCHMARK(BM_Render<0, kGreys>)->Name("BM_Render/none_greys")->Apply(sizes);
BENCHMARK(BM_Render<1, kGreys>)->Name("BM_Render/distribution_greys")->Apply(sizes);
BENCHMARK(BM_Render<2, kGreys>)->Name("BM_Render/floyd_steinberg_greys")->Apply(sizes);

// Takes no ty_renderparams, so only mask and size vary.
template <int Mask>
void BM_FastRender(benchmark::State &state) {
  int w = int(state.range(0)), h = int(state.range(1));
  ty_context *c = benchpicture::open(w, h, Mask);
  for (auto _ : state) {
    ty_fastrender(c, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  report(state);
  ty_close(c);
}
BENCHMARK(BM_FastRender<kClassic>)->Name("BM_FastRender")->Apply(sizes);
BENCHMARK(BM_FastRender<kGreys>)->Name("BM_FastRender/greys")->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
