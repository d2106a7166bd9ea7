// Code page 437 glyphs as UTF-8, and as plain ASCII, for showing cells on a
// terminal.
#pragma once
#include <array>
#include <cstdint>

namespace ty::detail {

struct utf8glyph {
  unsigned char length;  // 1 to 3
  char bytes[3];
};

// The glyph of every character code; control codes get their pictures, so no
// entry contains a control character.
extern const std::array<utf8glyph, 256> cp437glyphs;

// The same codes for a terminal that takes ASCII only: printable ASCII as it
// is, the blank codes as a space, everything else as '?'.
extern const std::array<utf8glyph, 256> asciiglyphs;

// The block elements of the quadrant masks 0-15 (1 upper left, 2 upper right,
// 4 lower left, 8 lower right): space, U+2596-U+259F and the half and full blocks.
extern const std::array<utf8glyph, 16> quadrantglyphs;

// The code whose glyph is the code point, or -1.
int cp437fromunicode(std::uint32_t codepoint);

// Codes whose glyph is blank, so only their background shows.
constexpr bool cp437blank(unsigned char code) { return code == 0 || code == 32 || code == 255; }

}  // namespace ty::detail
