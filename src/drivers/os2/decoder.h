// Turns the bytes a terminal sends into console key records and mouse
// events: escape sequences of cursor and function keys, UTF-8 characters,
// and SGR (1006) mouse reports.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drivers/os2/platform.h"

namespace ty::detail {

// Scan codes of the keys a terminal reports by escape sequences.
namespace scan {
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C;
constexpr std::uint8_t kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51;
constexpr std::uint8_t kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

class inputdecoder {
 public:
  // An incomplete sequence older than this is taken as the keys it holds
  // (a lone ESC is the Escape key).
  static constexpr long kSequenceTimeoutMs = 30;

  // Appends bytes that arrived at time `now` (milliseconds, any origin) and
  // decodes every complete key and mouse report.
  void feed(const unsigned char *bytes, std::size_t count, long now);
  // Decodes what is left of an incomplete sequence once it is old enough.
  void expire(long now);
  // True while bytes wait for the rest of a sequence.
  bool pending() const { return length_ > 0; }

  bool popkey(keyinfo *key);
  bool popevent(mouevent *event);
  // Pointer position of the newest mouse report.
  moupos position() const { return position_; }
  // Drops queued mouse events and the buttons held (mouse closed).
  void resetmouse();

 private:
  // Decodes from the start of the buffer; returns bytes used, 0 when the
  // sequence there is incomplete (and `force` is false).
  std::size_t decodeone(bool force);
  std::size_t decodecsi(std::size_t start, bool force);
  std::size_t decodeutf8(bool force);
  void pushkey(std::uint8_t chr, std::uint8_t scancode, bool extended);
  void pushmouse(int code, int x, int y, bool release);
  void decode(bool force);

  static constexpr std::size_t kBufferSize = 64;
  static constexpr std::size_t kQueueSize = 128;
  unsigned char buffer_[kBufferSize] = {};
  std::size_t length_ = 0;
  long since_ = 0;  // arrival of the oldest undecoded byte
  bool skipping_ = false;

  keyinfo keys_[kQueueSize] = {};
  std::size_t keyhead_ = 0, keycount_ = 0;
  mouevent events_[kQueueSize] = {};
  std::size_t eventhead_ = 0, eventcount_ = 0;
  moupos position_ = {};
  unsigned held_ = 0;  // buttons down: bit 0 left, 1 right, 2 middle (console order)
};

}  // namespace ty::detail
