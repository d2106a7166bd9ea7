// Decoding a large PNG and JPEG from a mapping of the file against from a copy
// that read() made (the two ways a loader can hold a file) and through
// tyimage_open (which reads), side by side, with a table of ratios at the end. Pictures are given on the command line
// (a PNG, then a JPEG) or made with ImageMagick in a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratios.h"
#include "tyimage.h"

namespace {

enum class Hold { mapped, copied, loader };

// Opens the file's bytes held one way or the other and decodes its frame,
// at full size or reduced for a screen of 320 x 160 pixels.
void decode(benchmark::State &state, std::string path, Hold hold, int minwidth) {
  for (auto _ : state) {
    tyimage_options options{};
    options.minwidth = minwidth;
    options.minheight = minwidth / 2;
    char error[256];
    tyimage_frame frame;
    if (hold == Hold::loader) {
      tyimage *im = tyimage_open(path.c_str(), &options, error, sizeof error);
      if (!im || tyimage_read(im, &frame) != 1) {
        state.SkipWithError("the picture does not decode");
        return;
      }
      benchmark::DoNotOptimize(frame.pixels[0]);
      tyimage_close(im);
      continue;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      state.SkipWithError("cannot open the picture");
      return;
    }
    size_t size = static_cast<size_t>(st.st_size);
    void *data = nullptr;
    if (hold == Hold::mapped) {
      data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data == MAP_FAILED) data = nullptr;
    } else {
      data = std::malloc(size);
      for (size_t got = 0; data && got < size;) {
        ssize_t n = read(fd, static_cast<char *>(data) + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
    }
    close(fd);
    if (!data) {
      state.SkipWithError("cannot hold the picture");
      return;
    }
    tyimage *im = tyimage_openmemory(data, size, path.c_str(), &options, error, sizeof error);
    if (!im || tyimage_read(im, &frame) != 1) {
      state.SkipWithError("the picture does not decode");
      return;
    }
    benchmark::DoNotOptimize(frame.pixels[0]);
    tyimage_close(im);
    if (hold == Hold::mapped)
      munmap(data, size);
    else
      std::free(data);
  }
  state.SetItemsProcessed(state.iterations());
}

struct Picture {
  std::string name, path;
  int minwidth;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  std::string png, jpeg;
  std::string folder;
  if (argc >= 3) {
    png = argv[1];
    jpeg = argv[2];
  } else {
    char tmpl[] = "/tmp/bench_load.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    folder = tmpl;
    png = folder + "/photo.png";
    jpeg = folder + "/photo.jpg";
    std::printf("making a 4400x3200 PNG (about 13 MB) and a 6000x4000 JPEG in %s\n", tmpl);
    std::string make = "convert -size 4400x3200 plasma:fractal -blur 0x1 -depth 8 " + png +
                       " && convert -size 6000x4000 plasma:fractal -quality 90 " + jpeg;
    if (std::system(make.c_str()) != 0) return 1;
  }
  const std::vector<Picture> pictures = {
      {"png", png, 0}, {"jpeg", jpeg, 0}, {"jpeg_screen", jpeg, 320}};
  for (const Picture &p : pictures) {
    benchmark::RegisterBenchmark((p.name + "/mapped").c_str(), decode, p.path, Hold::mapped,
                                 p.minwidth)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p.name + "/read").c_str(), decode, p.path, Hold::copied,
                                 p.minwidth)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((p.name + "/tyimage_open").c_str(), decode, p.path,
                                 Hold::loader, p.minwidth)->Unit(benchmark::kMillisecond);
  }
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  std::printf("\nTime read into memory (by hand, and by tyimage_open) / time mapped:\n");
  for (const Picture &p : pictures) {
    double mapped = runs.rate(p.name + "/mapped"), copied = runs.rate(p.name + "/read");
    double loader = runs.rate(p.name + "/tyimage_open");
    if (mapped > 0 && copied > 0 && loader > 0)
      std::printf("  %-12s %6.1f ms, %6.1f ms vs %6.1f ms  %5.3fx %5.3fx\n", p.name.c_str(),
                  1e3 / copied, 1e3 / loader, 1e3 / mapped, mapped / copied, mapped / loader);
  }
  if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
  benchmark::Shutdown();
  return 0;
}
