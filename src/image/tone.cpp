// The sRGB transfer tables, built once at load time.
#include "image/tone.h"

#include <array>
#include <cmath>

namespace ty::image {
namespace {

double tolinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double toencoded(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

struct Tables {
  std::array<uint16_t, 256> lin16;
  std::array<float, 256> linf;
  std::array<uint8_t, 65536> enc;
  Tables() {
    for (int i = 0; i < 256; i++) {
      double l = tolinear(i / 255.0);
      lin16[i] = static_cast<uint16_t>(std::lround(l * 65535));
      linf[i] = static_cast<float>(l);
    }
    for (int i = 0; i < 65536; i++)
      enc[i] = static_cast<uint8_t>(std::lround(toencoded(i / 65535.0) * 255));
  }
};

const Tables tables;

}  // namespace

const uint16_t *const srgbtolinear16 = tables.lin16.data();
const float *const srgbtolinearf = tables.linf.data();
const uint8_t *const linear16tosrgb = tables.enc.data();

}  // namespace ty::image
