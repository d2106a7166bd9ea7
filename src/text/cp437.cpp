// The code page 437 table: Unicode code points of the 256 glyphs, encoded as
// UTF-8 at compile time.
#include "text/cp437.h"

#include <array>

#include "text/cp437points.h"

namespace ty::detail {
namespace {


// One to three bytes cover the whole range of char16_t. 0x00E9 becomes C3 A9 and 0x2588 becomes E2
// 96 88.
constexpr utf8glyph encode(char16_t cp) {
  if (cp < 0x80) return {1, {static_cast<char>(cp), 0, 0}};
  if (cp < 0x800)
    return {2, {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F)), 0}};
  return {3,
          {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))}};
}

constexpr std::array<utf8glyph, 256> encodeall() {
  std::array<utf8glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) glyphs[i] = encode(kCp437Codepoints[i]);
  return glyphs;
}

constexpr std::array<utf8glyph, 256> asciiall() {
  std::array<utf8glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    // Codes 0, 32 and 255 give a space, 0x21 to 0x7E themselves, and the rest, 127 included, '?'.
    char c = i >= 0x20 && i < 0x7F ? static_cast<char>(i) : cp437blank(static_cast<unsigned char>(i)) ? ' ' : '?';
    glyphs[i] = {1, {c, 0, 0}};
  }
  return glyphs;
}

// Quadrant masks to code points.
constexpr char16_t kQuadrants[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                     0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};

// Indexed by mask: 3, both upper quadrants, gives U+2580, the upper half block.
constexpr std::array<utf8glyph, 16> quadrantall() {
  std::array<utf8glyph, 16> glyphs{};
  for (int i = 0; i < 16; ++i) glyphs[i] = encode(kQuadrants[i]);
  return glyphs;
}

}  // namespace

// constinit makes the compiler reject a table that is not built at compile time, so initialisers
// of other globals can already read these.
constinit const std::array<utf8glyph, 256> cp437glyphs = encodeall();
constinit const std::array<utf8glyph, 256> asciiglyphs = asciiall();
constinit const std::array<utf8glyph, 16> quadrantglyphs = quadrantall();

// A linear search in which the lowest matching code wins. U+00A0 gives 255, not 32, since the two
// blanks have different code points.
int cp437fromunicode(std::uint32_t codepoint) {
  if (codepoint == 0) return -1;  // code 0's glyph is the space, which maps to 32
  for (int i = 1; i < 256; ++i)
    if (kCp437Codepoints[i] == codepoint) return i;
  return -1;
}

}  // namespace ty::detail
