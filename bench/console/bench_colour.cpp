// Colour cells as terminal bytes. First the bytes: what the terminal display
// sends for a photograph (a whole frame from a blank screen, and frame after
// frame of a slow pan across it) at 24 bits and in the 256 colours, beside
// chafa's output of the same photograph at the same size. Then the speed of
// the encoder on that pan at 160x50 cells, where most cells change every
// frame, beside the grey pairs' encoder on the same frames and chafa's
// printing of a canvas. Ratios at the end.
#include <benchmark/benchmark.h>
#include <chafa.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "drivers/tty/colours.h"
#include "drivers/tty/greys.h"
#include "ratios.h"
#include "terminal/screen.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

// Colour photographs of Debian's python3-skimage.
const char *const kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";
const char *const kPhotos[] = {"astronaut.png", "coffee.png", "chelsea.png", "rocket.jpg"};
constexpr int kPanFrames = 24;
constexpr int kMask = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_EXTENDED | TY_EIGHT;

// The photograph scaled (in linear light) to w x h pixels of red, green, blue.
std::vector<unsigned char> photo(const std::string &file, int w, int h) {
  std::string command = "convert '" + file + "' -colorspace RGB -resize " + std::to_string(w) + "x" +
                        std::to_string(h) + "! -colorspace sRGB -depth 8 rgb:- 2>/dev/null";
  std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3);
  FILE *p = popen(command.c_str(), "r");
  if (!p) return {};
  std::size_t n = std::fread(rgb.data(), 1, rgb.size(), p);
  pclose(p);
  if (n != rgb.size()) return {};
  return rgb;
}

// A rendered frame: the context's cells and their colours.
struct frame {
  std::vector<unsigned char> text, attr, colours;
};

// Frames of w x h cells of a pan across the photograph: a window of the
// picture moving a pixel right and down each frame (one frame: the whole
// photograph). `depth` 24, 256, or 0 for grey pairs; `dither` false turns
// the default dithering off.
std::vector<frame> render(const std::string &file, int w, int h, int depth, int frames, bool dither = true) {
  ty_displayparams p = ty_defparams;
  p.width = w;
  p.height = h;
  p.font = &ty_font16;
  p.supported = kMask | (depth ? TY_COLOURS | TY_QUADRANTS : TY_GREYS) | (depth == 256 ? TY_PALETTE256 : 0);
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  if (!c) return {};
  const int iw = c->imgwidth, ih = c->imgheight;
  const int margin = frames > 1 ? frames : 0;
  std::vector<unsigned char> big = photo(file, iw + margin, ih + margin);
  std::vector<frame> out;
  if (big.empty()) {
    ty_close(c);
    return out;
  }
  ty_renderparams r = ty_defrenderparams;
  if (!dither) r.dither = 0;
  const std::size_t cells = static_cast<std::size_t>(w) * h;
  for (int f = 0; f < frames; ++f) {
    unsigned char *rgb = depth ? ty_colourimage(c, 1) : nullptr;
    for (int y = 0; y < ih; ++y)
      for (int x = 0; x < iw; ++x) {
        const unsigned char *s = &big[3 * ((static_cast<std::size_t>(y) + f) * (iw + margin) + x + f)];
        const std::size_t i = static_cast<std::size_t>(y) * iw + x;
        if (rgb) {
          rgb[3 * i] = s[0], rgb[3 * i + 1] = s[1], rgb[3 * i + 2] = s[2];
        } else {
          // Grey pairs take linear light.
          auto lin = [](unsigned char v) { return std::pow(v / 255.0, 2.2); };
          double l = 0.2126 * lin(s[0]) + 0.7152 * lin(s[1]) + 0.0722 * lin(s[2]);
          c->imagebuffer[i] = static_cast<unsigned char>(255 * l + 0.5);
        }
      }
    ty_render(c, &r, 0, 0, w, h);
    frame k;
    k.text.assign(c->textbuffer, c->textbuffer + cells);
    k.attr.assign(c->attrbuffer, c->attrbuffer + cells);
    if (depth) k.colours.assign(ty_cellcolours(c), ty_cellcolours(c) + 6 * cells);
    out.push_back(std::move(k));
  }
  ty_close(c);
  return out;
}

// A shadow screen with room for a frame's bytes, counted but not written, in
// colour mode unless `depth` is 0; blank at first, as the terminal display
// leaves it on entering.
struct screen {
  std::vector<cell> shown, wanted;
  std::vector<colourpair> shownpairs, wantedpairs;
  std::vector<char> bytes;
  sgrpalette greys;
  termscreen s;
  outsink out;
  int depth;
  screen(int w, int h, int d)
      : shown(static_cast<std::size_t>(w) * h), wanted(shown.size()), shownpairs(shown.size()),
        wantedpairs(shown.size()), bytes(shown.size() * 64 + 4096), depth(d) {
    buildgreys(greys, d == 24 ? colourdepth::direct : colourdepth::ramp256, 5.3, 2.7);
    s.palette = &greys;
    s.attach(shown.data(), wanted.data(), w, h, w);
    if (d) s.attachcolours(shownpairs.data(), wantedpairs.data(), d == 256, quadrantglyphs.data());
    s.assumecolour(TY_NORMAL);
    s.cursorwanted = false;
    out.data = bytes.data();
    out.capacity = bytes.size();
  }
  // The bytes of one frame.
  std::size_t show(const frame &f) {
    if (depth)
      makecolourcells(wanted.data(), wantedpairs.data(), f.text.data(), f.attr.data(), f.colours.data(),
                      wanted.size(), depth == 256);
    else
      makecells(wanted.data(), f.text.data(), f.attr.data(), wanted.size());
    out.length = 0;
    s.update(out);
    return out.length;
  }
};

// Bytes chafa writes for the photograph at w x h cells.
long chafabytes(const std::string &file, int w, int h, int depth) {
  std::string command = std::string("TERM=xterm-256color COLORTERM=truecolor chafa -c ") +
                        (depth == 24 ? "full" : "256") + " --format symbols --stretch --animate off --size " +
                        std::to_string(w) + "x" + std::to_string(h) + " '" + file + "' 2>/dev/null | wc -c";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return -1;
  long n = -1;
  if (std::fscanf(p, "%ld", &n) != 1) n = -1;
  pclose(p);
  return n;
}

void bytestable() {
  std::printf("Bytes per frame of photographs; chafa -c full or -c 256, --format symbols, --stretch.\n"
              "256 colours as rendered by default (Floyd-Steinberg dithering) and undithered as chafa's:\n");
  std::printf("  %-14s %-7s %-10s %9s %9s %7s %11s %7s\n", "photo", "size", "colours", "still", "chafa", "ratio",
              "pan/frame", "ratio");
  const int sizes[][2] = {{80, 25}, {160, 50}};
  struct kind {
    const char *name;
    int depth;
    bool dither;
    double still = 0, pan = 0;
    int count = 0;
  } kinds[] = {{"24-bit", 24, true}, {"256", 256, true}, {"256 plain", 256, false}};
  for (const char *name : kPhotos) {
    const std::string file = std::string(kPhotoDir) + name;
    for (const auto &sz : sizes)
      for (kind &k : kinds) {
        std::vector<frame> still = render(file, sz[0], sz[1], k.depth, 1, k.dither);
        std::vector<frame> pan = render(file, sz[0], sz[1], k.depth, kPanFrames, k.dither);
        long theirs = chafabytes(file, sz[0], sz[1], k.depth);
        if (still.empty() || pan.empty() || theirs <= 0) continue;
        screen a(sz[0], sz[1], k.depth);
        const double ours = static_cast<double>(a.show(still[0]));
        screen b(sz[0], sz[1], k.depth);
        b.show(pan[0]);
        double panbytes = 0;
        for (int f = 1; f < kPanFrames; ++f) panbytes += static_cast<double>(b.show(pan[f]));
        panbytes /= kPanFrames - 1;
        char size[16];
        std::snprintf(size, sizeof size, "%dx%d", sz[0], sz[1]);
        std::printf("  %-14s %-7s %-10s %9.0f %9ld %6.3fx %11.0f %6.3fx\n", name, size, k.name, ours, theirs,
                    ours / theirs, panbytes, panbytes / theirs);
        k.still += ours / theirs;
        k.pan += panbytes / theirs;
        ++k.count;
      }
  }
  for (const kind &k : kinds)
    if (k.count)
      std::printf("  mean ratio to chafa, %-10s still %.3fx, pan %.3fx\n", k.name, k.still / k.count,
                  k.pan / k.count);
  std::printf("\n");
}

constexpr int kW = 160, kH = 50;

const std::vector<frame> &panfor(int depth) {
  static std::map<int, std::vector<frame>> made;
  auto it = made.find(depth);
  if (it != made.end()) return it->second;
  return made[depth] = render(std::string(kPhotoDir) + kPhotos[0], kW, kH, depth, kPanFrames);
}

void perframe(benchmark::State &state, std::size_t bytes, std::size_t frames) {
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames ? frames : 1);
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}

// The frames of the pan through the screen one after another: the driver's
// filling of the wanted cells and the update.
void encode(benchmark::State &state, int depth) {
  const std::vector<frame> &pan = panfor(depth);
  if (pan.empty()) {
    state.SkipWithError("no photograph");
    return;
  }
  screen sc(kW, kH, depth);
  std::size_t n = 0, bytes = 0;
  for (auto _ : state) {
    bytes += sc.show(pan[n % kPanFrames]);
    ++n;
  }
  perframe(state, bytes, n);
}

// Rendering the frame that is encoded, for scale.
void renderframe(benchmark::State &state) {
  ty_displayparams p = ty_defparams;
  p.width = kW;
  p.height = kH;
  p.font = &ty_font16;
  p.supported = kMask | TY_COLOURS | TY_QUADRANTS;
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  std::vector<unsigned char> rgb = photo(std::string(kPhotoDir) + kPhotos[0], c->imgwidth, c->imgheight);
  if (rgb.empty()) {
    state.SkipWithError("no photograph");
    ty_close(c);
    return;
  }
  std::copy(rgb.begin(), rgb.end(), ty_colourimage(c, 1));
  ty_renderparams r = ty_defrenderparams;
  std::size_t n = 0;
  for (auto _ : state) {
    ty_render(c, &r, 0, 0, kW, kH);
    ++n;
  }
  ty_close(c);
  perframe(state, 0, n);
}

// chafa's printing of a canvas of the photograph (drawn once, not timed).
void chafaprint(benchmark::State &state) {
  std::vector<unsigned char> rgb = photo(std::string(kPhotoDir) + kPhotos[0], 2 * kW, 4 * kH);
  if (rgb.empty()) {
    state.SkipWithError("no photograph");
    return;
  }
  chafa_set_n_threads(1);
  ChafaCanvasConfig *config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, kW, kH);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  ChafaCanvas *canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), 2 * kW, 4 * kH, 6 * kW);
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

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  bytestable();
  benchmark::RegisterBenchmark("encode_colour24/160x50", encode, 24);
  benchmark::RegisterBenchmark("encode_colour256/160x50", encode, 256);
  benchmark::RegisterBenchmark("encode_greys/160x50", encode, 0);
  benchmark::RegisterBenchmark("render_colour/160x50", renderframe);
  benchmark::RegisterBenchmark("chafa_print/160x50", chafaprint);
  benchratios::Collector runs;
  benchmark::RunSpecifiedBenchmarks(&runs);
  const double cells = static_cast<double>(kW) * kH;
  std::printf("\nThe encoder on the pan at %dx%d (frames per second as ratios):\n", kW, kH);
  for (const char *name : {"encode_colour24/160x50", "encode_colour256/160x50", "encode_greys/160x50"}) {
    const double rate = runs.rate(name);
    if (rate <= 0) continue;
    std::printf("  %-24s %6.1f ns per cell, %5.2f%% of a core at 30 frames per second\n", name,
                1e9 / rate / cells, 100 * 30 / rate);
  }
  auto ratio = [&](const char *a, const char *b) {
    const double x = runs.rate(a), y = runs.rate(b);
    if (x > 0 && y > 0) std::printf("  %-24s / %-22s %8.2fx\n", a, b, x / y);
  };
  ratio("encode_colour24/160x50", "encode_greys/160x50");
  ratio("encode_colour24/160x50", "chafa_print/160x50");
  ratio("encode_colour24/160x50", "render_colour/160x50");
  ratio("encode_colour256/160x50", "encode_colour24/160x50");
  benchmark::Shutdown();
  return 0;
}
