// GIF frames on a large screen: small frames that restore what was under them
// ("previous") against frames left in place ("none"); a table of the time per
// frame and their ratio at the end.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ratios.h"
#include "tyimage.h"

namespace {

constexpr int kFrames = 200, kFrameSize = 64;
constexpr int kScreens[] = {1024, 8192};

int putbytes(GifFileType *gif, const GifByteType *bytes, int count) {
  static_cast<std::string *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), count);
  return count;
}

// kFrames frames of 64 x 64 greys walking across a screen of side x side, all
// with the one disposal.
std::string animation(int side, int disposal) {
  std::string out;
  int err = 0;
  GifFileType *gif = EGifOpen(&out, putbytes, &err);
  GifColorType greys[256];
  for (int i = 0; i < 256; i++) {
    auto grey = static_cast<GifByteType>(i);
    greys[i] = {grey, grey, grey};
  }
  ColorMapObject *map = GifMakeMapObject(256, greys);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, side, side, 8, 0, map);
  GifFreeMapObject(map);
  std::vector<GifPixelType> row(kFrameSize);
  for (int f = 0; f < kFrames; f++) {
    GraphicsControlBlock gcb = {.DisposalMode = disposal, .UserInputFlag = false, .DelayTime = 4,
                                .TransparentColor = NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    int left = f * 37 % (side - kFrameSize), top = f * 53 % (side - kFrameSize);
    EGifPutImageDesc(gif, left, top, kFrameSize, kFrameSize, false, nullptr);
    for (int y = 0; y < kFrameSize; y++) {
      for (int x = 0; x < kFrameSize; x++) row[x] = static_cast<GifPixelType>((x + y + f) & 255);
      EGifPutLine(gif, row.data(), kFrameSize);
    }
  }
  EGifCloseFile(gif, &err);
  return out;
}

// Reads every frame of the animation again and again (a rewind at the end).
void frames(benchmark::State &state, int side, int disposal) {
  std::string bytes = animation(side, disposal);
  tyimage_options options{};
  char error[256];
  tyimage *im =
      tyimage_openmemory(bytes.data(), bytes.size(), "bench", &options, error, sizeof error);
  if (!im) {
    state.SkipWithError(error);
    return;
  }
  tyimage_frame frame;
  for (auto _ : state) {
    if (tyimage_read(im, &frame) != 1) {
      tyimage_seek(im, 0);
      tyimage_read(im, &frame);
    }
    benchmark::DoNotOptimize(frame.pixels);
  }
  state.SetItemsProcessed(state.iterations());
  tyimage_close(im);
}

std::string name(int side, const char *disposal) {
  return "gif_" + std::to_string(side) + "/" + disposal;
}

}  // namespace

int main(int argc, char **argv) {
  for (int side : kScreens) {
    benchmark::RegisterBenchmark(name(side, "previous").c_str(), frames, side, DISPOSE_PREVIOUS);
    benchmark::RegisterBenchmark(name(side, "none").c_str(), frames, side, DISPOSE_DO_NOT);
  }
  benchmark::Initialize(&argc, argv);
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  std::printf("\nTime per %dx%d frame (restore to previous / left in place):\n", kFrameSize,
              kFrameSize);
  for (int side : kScreens) {
    double previous = runs.rate(name(side, "previous")), none = runs.rate(name(side, "none"));
    if (previous > 0 && none > 0)
      std::printf("  screen %5dx%-5d %9.4f ms vs %9.4f ms  %6.2fx\n", side, side, 1e3 / previous,
                  1e3 / none, none / previous);
  }
  benchmark::Shutdown();
  return 0;
}
