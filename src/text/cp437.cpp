// The code page 437 table: Unicode code points of the 256 glyphs, encoded as
// UTF-8 at compile time.
#include "text/cp437.h"

#include <array>

namespace ty::detail {
namespace {

// Code 0 is a blank glyph; 1 to 31 and 127 are the pictures of the control codes.
constexpr std::array<char16_t, 256> kCodepoints = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    ' ',    '!',    '"',    '#',    '$',    '%',    '&',    '\'',    // 20
    '(',    ')',    '*',    '+',    ',',    '-',    '.',    '/',     // 28
    '0',    '1',    '2',    '3',    '4',    '5',    '6',    '7',     // 30
    '8',    '9',    ':',    ';',    '<',    '=',    '>',    '?',     // 38
    '@',    'A',    'B',    'C',    'D',    'E',    'F',    'G',     // 40
    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',     // 48
    'P',    'Q',    'R',    'S',    'T',    'U',    'V',    'W',     // 50
    'X',    'Y',    'Z',    '[',    '\\',   ']',    '^',    '_',     // 58
    '`',    'a',    'b',    'c',    'd',    'e',    'f',    'g',     // 60
    'h',    'i',    'j',    'k',    'l',    'm',    'n',    'o',     // 68
    'p',    'q',    'r',    's',    't',    'u',    'v',    'w',     // 70
    'x',    'y',    'z',    '{',    '|',    '}',    '~',    0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // a0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // a8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // b0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // b8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // c0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // c8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // d0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // d8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // e0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // e8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // f0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // f8
};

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
  for (int i = 0; i < 256; ++i) glyphs[i] = encode(kCodepoints[i]);
  return glyphs;
}

constexpr std::array<utf8glyph, 256> asciiall() {
  std::array<utf8glyph, 256> glyphs{};
  for (int i = 0; i < 256; ++i) {
    char c = i >= 0x20 && i < 0x7F ? static_cast<char>(i) : cp437blank(static_cast<unsigned char>(i)) ? ' ' : '?';
    glyphs[i] = {1, {c, 0, 0}};
  }
  return glyphs;
}

// Quadrant masks to code points.
constexpr char16_t kQuadrants[16] = {0x0020, 0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                     0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};

constexpr std::array<utf8glyph, 16> quadrantall() {
  std::array<utf8glyph, 16> glyphs{};
  for (int i = 0; i < 16; ++i) glyphs[i] = encode(kQuadrants[i]);
  return glyphs;
}

}  // namespace

constinit const std::array<utf8glyph, 256> cp437glyphs = encodeall();
constinit const std::array<utf8glyph, 256> asciiglyphs = asciiall();
constinit const std::array<utf8glyph, 16> quadrantglyphs = quadrantall();

int cp437fromunicode(std::uint32_t codepoint) {
  if (codepoint == 0) return -1;  // code 0's glyph is the space, which maps to 32
  for (int i = 1; i < 256; ++i)
    if (kCodepoints[i] == codepoint) return i;
  return -1;
}

}  // namespace ty::detail
