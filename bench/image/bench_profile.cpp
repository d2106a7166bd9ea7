// What an embedded colour profile costs: a 1080p JPEG (and PNG) decoded
// without a profile, with sRGB's (taken as stored) and with Display P3's
// (converted), side by side, grey and in colour, at full size and reduced
// for a screen of 320 x 160 pixels, with a table of ratios at the end. The
// pictures are made by ImageMagick in a temporary folder, the profiles by
// LittleCMS.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratios.h"
#include "tyimage.h"

namespace {

void decode(benchmark::State &state, std::string path, int colour, int minwidth) {
  for (auto _ : state) {
    tyimage_options options{};
    options.minwidth = minwidth;
    options.minheight = minwidth / 2;
    options.colour = colour;
    char error[256];
    tyimage_frame frame;
    tyimage *im = tyimage_open(path.c_str(), &options, error, sizeof error);
    if (!im || tyimage_read(im, &frame) != 1) {
      state.SkipWithError("the picture does not decode");
      return;
    }
    benchmark::DoNotOptimize(frame.pixels[0]);
    tyimage_close(im);
  }
  state.SetItemsProcessed(state.iterations());
}

bool saveprofile(cmsHPROFILE p, const std::string &path) {
  bool ok = p && cmsSaveProfileToFile(p, path.c_str());
  if (p) cmsCloseProfile(p);
  return ok;
}

// Display P3: P3's primaries, D65, sRGB's curve.
cmsHPROFILE displayp3() {
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsCIExyY white = {0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &p3, curves);
  cmsFreeToneCurve(curve);
  return p;
}

const char *const kProfiles[] = {"none", "srgb", "p3"};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  char tmpl[] = "/tmp/bench_profile.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string folder = tmpl;
  if (!saveprofile(cmsCreate_sRGBProfile(), folder + "/srgb.icc") ||
      !saveprofile(displayp3(), folder + "/p3.icc"))
    return 1;
  std::printf("making 1920x1080 pictures in %s\n", tmpl);
  std::string picture = "convert -seed 1 -size 1920x1080 plasma:fractal -blur 0x1 -depth 8 ";
  for (const char *ext : {"jpg", "png"})
    for (const char *p : kProfiles) {
      std::string with = std::string(p) == "none" ? "" : "-profile " + folder + "/" + p + ".icc ";
      std::string make = picture + "-quality 90 " + with + folder + "/" + p + "." + ext;
      if (std::system(make.c_str()) != 0) return 1;
    }
  struct Way {
    const char *name;
    int colour, minwidth;
  } ways[] = {{"grey", 0, 0}, {"colour", 1, 0}, {"grey_screen", 0, 320}, {"colour_screen", 1, 320}};
  for (const char *ext : {"jpg", "png"})
    for (const Way &w : ways)
      for (const char *p : kProfiles)
        benchmark::RegisterBenchmark((std::string(ext) + "/" + w.name + "/" + p).c_str(), decode,
                                     folder + "/" + p + "." + ext, w.colour, w.minwidth)
            ->Unit(benchmark::kMillisecond);
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  std::printf("\nTime with a profile / time without (1920x1080):\n");
  std::printf("  %-22s %9s %9s %9s %7s %7s\n", "", "none ms", "sRGB ms", "P3 ms", "sRGB", "P3");
  for (const char *ext : {"jpg", "png"})
    for (const Way &w : ways) {
      std::string key = std::string(ext) + "/" + w.name + "/";
      double none = runs.rate(key + "none"), srgb = runs.rate(key + "srgb"),
             p3 = runs.rate(key + "p3");
      if (none > 0 && srgb > 0 && p3 > 0)
        std::printf("  %-22s %9.2f %9.2f %9.2f %6.2fx %6.2fx\n", key.c_str(), 1e3 / none,
                    1e3 / srgb, 1e3 / p3, none / srgb, none / p3);
    }
  std::system(("rm -rf " + folder).c_str());
  benchmark::Shutdown();
  return 0;
}
