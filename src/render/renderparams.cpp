// Rendering settings: defaults, dithering names and the level table of one call.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render/internal.h"
#include "tylib.h"

ty_renderparams ty_defrenderparams = {0, 0, 1.0f, 2, 0, 0};

const char *const ty_dithernames[4] = {"no dithering", "error-distribution",
                                       "floyd-steelberg dithering", nullptr};

ty_renderparams *ty_getrenderparams(void) {
  auto *p = static_cast<ty_renderparams *>(std::malloc(sizeof(ty_renderparams)));
  if (p) *p = ty_defrenderparams;
  return p;
}

namespace ty::detail {
namespace {

int64_t limit(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Truncation toward zero of a power result, saturated; NaN gives 0.
int64_t truncsat(double v) {
  if (v != v) return 0;
  if (v >= 4294967296.0) return 4294967296;
  if (v <= -4294967296.0) return -4294967296;
  return int64_t(v);
}

}  // namespace

void buildlevels(const int *palette, const ty_renderparams &p, int level[256]) {
  bool gamma = p.gamma != 1.0f;
  // Without settings the levels are the palette limited, in a loop without branches.
  if (!p.bright && !p.contrast && !gamma && !p.inverse) {
    for (int b = 0; b < 256; ++b) {
      int v = palette[b];
      level[b] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
    return;
  }
  int64_t c = p.contrast;
  for (int b = 0; b < 256; ++b) {
    int64_t v = limit(int64_t(palette[b]) + p.bright);
    if (c) {
      if (v < c)
        v = 0;
      else if (v > 256 - c)
        v = 255;
      else
        v = (v - c) * 255 / (255 - 2 * c);
    }
    if (gamma) v = truncsat(std::pow(double(v) * (1.0 / 255), double(p.gamma)) * 255 + 0.5);
    if (p.inverse) v = 255 - v;
    level[b] = int(limit(v));
  }
}

}  // namespace ty::detail
