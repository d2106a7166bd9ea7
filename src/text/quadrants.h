// The quadrant block elements in UTF-8, by mask (1 upper left, 2 upper right,
// 4 lower left, 8 lower right), as cells of TY_QUADRANT show them.
#pragma once
#include "text/cp437.h"

namespace ty::detail {

// Mask 0 is a space; the others lie in U+2580-U+259F, three bytes each:
// E2 96 followed by 0x80 plus the code point's offset from U+2580.
constexpr unsigned char kQuadrantOffset[16] = {
    0,    0x18, 0x1D, 0x00, 0x16, 0x0C, 0x1E, 0x1B,
    0x17, 0x1A, 0x10, 0x1C, 0x04, 0x19, 0x1F, 0x08};

constexpr utf8glyph quadrantglyph(int mask) {
  mask &= 15;
  if (mask == 0) return {1, {' ', 0, 0}};
  return {3, {'\xE2', '\x96', static_cast<char>(0x80 + kQuadrantOffset[mask])}};
}

}  // namespace ty::detail
