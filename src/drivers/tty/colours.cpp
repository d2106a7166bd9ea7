// Coloured cells for the shadow screen: their colours as 24-bit values or as
// palette indexes.
#include "drivers/tty/colours.h"

#include <array>

#include "render/colourtone.h"
#include "tylib.h"

namespace ty::detail {
namespace {

static_assert(kColourAttr == TY_COLOUR && kQuadrantAttr == TY_QUADRANT);

std::uint32_t rgbof(const unsigned char *c) {
  return static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 | c[2];
}

}  // namespace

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
