// Coloured cells for the shadow screen: their colours as 24-bit values or as
// palette indexes.
#include "drivers/tty/colours.h"

#include <array>

#include "render/colourtone.h"
#include "tylib.h"

namespace ty::detail {
namespace {

static_assert(kColourAttr == TY_COLOUR && kQuadrantAttr == TY_QUADRANT);

// The digit (0-5) of a level of the colour cube, or -1.
constexpr std::array<signed char, 256> makedigits() {
  std::array<signed char, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = -1;
  const int levels[6] = {0, 95, 135, 175, 215, 255};
  for (int d = 0; d < 6; ++d) t[levels[d]] = static_cast<signed char>(d);
  return t;
}
constexpr std::array<signed char, 256> kCubeDigit = makedigits();

std::uint32_t rgbof(const unsigned char *c) {
  return static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

}  // namespace

int paletteindex(const unsigned char rgb[3]) {
  const int r = kCubeDigit[rgb[0]], g = kCubeDigit[rgb[1]], b = kCubeDigit[rgb[2]];
  if (r >= 0 && g >= 0 && b >= 0) return 16 + 36 * r + 6 * g + b;
  const int v = rgb[0];
  if (rgb[1] == v && rgb[2] == v && v >= 8 && v <= 238 && (v - 8) % 10 == 0) return 232 + (v - 8) / 10;
  const double linear[3] = {srgblinear[rgb[0]], srgblinear[rgb[1]], srgblinear[rgb[2]]};
  return nearestcolour(linear);
}

void makecolourcells(cell *to, colourpair *pairs, const unsigned char *chars,
                     const unsigned char *attrs, const unsigned char *colours, std::size_t count,
                     bool indexed) {
  // Neighbours often share a palette colour: the last one looked up is kept.
  std::uint32_t lastrgb = ~0u, lastindex = 0;
  auto valueof = [&](const unsigned char *c) {
    const std::uint32_t rgb = rgbof(c);
    if (!indexed) return rgb;
    if (rgb != lastrgb) lastrgb = rgb, lastindex = static_cast<std::uint32_t>(paletteindex(c));
    return lastindex;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char attr = attrs[i];
    if (attr != kColourAttr && attr != kQuadrantAttr) {
      to[i] = makecell(chars[i], attr);
      pairs[i] = 0;
      continue;
    }
    const unsigned char *c = colours + 6 * i;
    const std::uint32_t fg = valueof(c), bg = valueof(c + 3);
    colourcell(chars[i], attr, fg, bg, to[i], pairs[i]);
  }
}

}  // namespace ty::detail
