// The shrinking of a colour video frame (1280 x 720 RGB, as swscale gives it)
// to one pixel per 4 x 8 block in linear light: pixel by pixel, and column by
// column (wide where the processor has it) from RGB and from RGB with a byte
// unused; side by side, with the ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "image/reduce.h"
#include "ratios.h"

namespace {

constexpr size_t kWidth = 1280, kHeight = 720;
constexpr int kAcross = 4, kDown = 8;

enum class Way { pixels, columns, columns4 };

void shrink(benchmark::State &state, Way way) {
  std::mt19937 random(3);
  size_t channels = way == Way::columns4 ? 4 : 3;
  std::vector<unsigned char> frame(kWidth * kHeight * channels);
  for (auto &v : frame) v = static_cast<unsigned char>(random());
  size_t ow = ty::image::reduced(kWidth, kAcross), oh = ty::image::reduced(kHeight, kDown);
  std::vector<unsigned char> out(ow * oh * 3);
  std::vector<uint32_t> sums(kWidth * 3);
  const unsigned char *rows[kDown];
  for (auto _ : state) {
    for (size_t y = 0; y < oh; y++) {
      for (int j = 0; j < kDown; j++) rows[j] = &frame[(y * kDown + j) * kWidth * channels];
      unsigned char *to = &out[y * ow * 3];
      if (way == Way::pixels)
        ty::image::reducerowsrgb(rows, kDown, kWidth, 3, kAcross, 0, sums.data(), to);
      else
        ty::image::reducergbdown(rows, kDown, kWidth, static_cast<int>(channels), kAcross,
                                 sums.data(), to);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  const std::pair<const char *, Way> ways[] = {
      {"pixels", Way::pixels}, {"columns", Way::columns}, {"columns4", Way::columns4}};
  for (auto [name, way] : ways)
    benchmark::RegisterBenchmark(name, shrink, way)->Unit(benchmark::kMicrosecond);
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  double pixels = runs.rate("pixels");
  std::printf("\n1280x720 RGB frame to 320x90 in linear light, time / pixel by pixel:\n");
  for (auto [name, way] : ways)
    if (runs.rate(name) > 0 && pixels > 0)
      std::printf("  %-8s %8.1f us %6.2fx\n", name, 1e6 / runs.rate(name), pixels / runs.rate(name));
  benchmark::Shutdown();
  return 0;
}
