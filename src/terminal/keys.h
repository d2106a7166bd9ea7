// Keys and mouse reports as the terminal input decoder delivers them, and the
// library's key code of a key.
#pragma once
#include <cstdint>

#include "tylib.h"

namespace ty::detail {

// PC scan codes of the keys a terminal reports by escape sequences.
namespace scan {
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;
constexpr std::uint8_t kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51;
constexpr std::uint8_t kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

// One key: a character code, or (extended) a key known by its scan code.
struct termkey {
  std::uint8_t chr;
  std::uint8_t scan;
  bool extended;
};

// Mouse event flags: a move with or without buttons held, or a press.
constexpr std::uint16_t kMoveNoButton = 1;
constexpr std::uint16_t kMoveButton1 = 2;
constexpr std::uint16_t kButton1 = 4;
constexpr std::uint16_t kMoveButton2 = 8;
constexpr std::uint16_t kButton2 = 16;
constexpr std::uint16_t kMoveButton3 = 32;
constexpr std::uint16_t kButton3 = 64;

// One mouse report: the flags for the buttons held after it, and the
// pointer's cell. Flags, row and column are never all 0.
struct termmouse {
  std::uint16_t flags;
  std::uint16_t row, col;
};

// The buttons held after a report, from its flags: bit 0 left, 1 right,
// 2 middle (the console's buttons 1, 2 and 3).
constexpr unsigned heldbuttons(std::uint16_t flags) {
  return (flags & (kMoveButton1 | kButton1) ? 1u : 0u) | (flags & (kMoveButton2 | kButton2) ? 2u : 0u) |
         (flags & (kMoveButton3 | kButton3) ? 4u : 0u);
}

// The key code the library reports for a key.
constexpr int keycode(std::uint8_t chr, std::uint8_t scancode, bool extended) {
  if (extended) {
    switch (scancode) {
      case scan::kUp: return TY_UP;
      case scan::kDown: return TY_DOWN;
      case scan::kLeft: return TY_LEFT;
      case scan::kRight: return TY_RIGHT;
      default: return TY_UNKNOWN;
    }
  }
  switch (chr) {
    case 8: return TY_BACKSPACE;
    case 27: return TY_ESC;
    default: return chr;
  }
}

}  // namespace ty::detail
