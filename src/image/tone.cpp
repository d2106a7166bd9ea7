// The sRGB transfer tables' maths. The 8-bit tables are made from it at build
// time (tools/tablegen/tonegen.cpp writes tonetables.cpp), so that no process
// computes them at load; those of other depths are made when a picture needs
// them.
#include "image/tone.h"

#include <cmath>

namespace ty::image {
namespace {

double tolinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

void maketones(uint16_t lin16[256], float linf[256], uint8_t enc[65536]) {
  for (int i = 0; i < 256; i++) {
    double l = tolinear(i / 255.0);
    lin16[i] = static_cast<uint16_t>(std::lround(l * 65535));
    linf[i] = static_cast<float>(l);
  }
  // Each code covers the linear values that round to it: those below the
  // linear value of the midpoint to the next code.
  int code = 0;
  double next = tolinear(0.5 / 255) * 65535;
  for (int i = 0; i < 65536; i++) {
    while (code < 255 && i >= next) next = tolinear((++code + 0.5) / 255) * 65535;
    enc[i] = static_cast<uint8_t>(code);
  }
}

std::vector<uint32_t> lineartable(long maxval) {
  std::vector<uint32_t> t(static_cast<size_t>(maxval) + 1);
  for (long v = 0; v <= maxval; v++)
    t[static_cast<size_t>(v)] = static_cast<uint32_t>(
        std::lround(tolinear(static_cast<double>(v) / static_cast<double>(maxval)) * 65535));
  return t;
}

}  // namespace ty::image
