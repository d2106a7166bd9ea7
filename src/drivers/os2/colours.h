// The console's colour byte of each attribute: background in the high,
// foreground in the low nibble.
#pragma once

namespace ty::detail {

constexpr unsigned char kConsoleColours[] = {
    0x07,  // TY_NORMAL: light grey on black
    0x08,  // TY_DIM: dark grey on black
    0x0F,  // TY_BOLD: white on black
    0x47,  // TY_BOLDFONT: light grey on red
    0x70,  // TY_REVERSE: black on light grey
    0x1F,  // TY_SPECIAL: white on blue
};

// Any other attribute value is light grey on black.
constexpr unsigned char consolecolour(unsigned char attr) {
  return attr < sizeof kConsoleColours ? kConsoleColours[attr] : 0x07;
}

}  // namespace ty::detail
