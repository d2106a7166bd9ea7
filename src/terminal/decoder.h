// Turns the bytes a terminal sends into key records and mouse reports:
// escape sequences of cursor and function keys (the built-in ANSI forms and
// the terminal's own from terminfo), UTF-8 characters, and SGR (1006) mouse
// reports. The queues grow, so no key of a long paste is lost.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terminal/keys.h"

namespace ty::detail {

class inputdecoder {
 public:
  // An incomplete sequence older than this is taken as one unknown key (a
  // lone ESC is the Escape key). A string the terminal sends, or a key typed
  // with Alt (ESC and the key), is one unknown key too, never Escape.
  static constexpr long kSequenceTimeoutMs = 30;

  // Appends bytes that arrived at time `now` (milliseconds, any origin) and
  // decodes every complete key and mouse report.
  void feed(const unsigned char *bytes, std::size_t count, long now);
  // Decodes what is left of an incomplete sequence once it is old enough.
  void expire(long now);
  // Milliseconds until expire() has an incomplete sequence to decode, or -1
  // when none waits.
  long expiresin(long now) const;
  // A key the terminal sends as `bytes` (up to 15); true when it was added.
  bool addsequence(const char *bytes, termkey key);

  bool popkey(termkey *key);
  // Mouse reports oldest first, each with its own position and buttons.
  bool popevent(termmouse *event);
  // The oldest report without taking it; false when none is queued.
  bool peekevent(termmouse *event) const;
  // Pointer position (row, column) of the newest mouse report.
  int row() const { return row_; }
  int col() const { return col_; }
  // Drops queued mouse events and the buttons held (mouse closed).
  void resetmouse();
  // Drops everything: queued keys and events, sequences, buttons.
  void reset();

  inputdecoder() = default;
  ~inputdecoder();
  inputdecoder(const inputdecoder &) = delete;
  inputdecoder &operator=(const inputdecoder &) = delete;

 private:
  // Decodes from the start of the buffer; returns bytes used, 0 when the
  // sequence there is incomplete (and `force` is false).
  std::size_t decodeone(bool force);
  std::size_t decodeescape(bool force);
  // CSI and SS3 sequences whose parameters start at `start`; with `alt`
  // (ESC ESC [ ...) the sequence is one unknown key.
  std::size_t decodecsi(std::size_t start, bool force, bool alt);
  std::size_t decodess3(std::size_t start, bool force, bool alt);
  std::size_t decodestring(bool force);
  std::size_t decodeutf8(bool force);
  std::size_t unknownprefix(std::size_t length);
  std::size_t decodeknown(bool force, bool *incomplete);
  void pushkey(std::uint8_t chr, std::uint8_t scancode, bool extended);
  void pushmouse(int code, int x, int y, bool release);
  void decode(bool force);

  static constexpr std::size_t kBufferSize = 64;
  unsigned char buffer_[kBufferSize] = {};
  std::size_t length_ = 0;
  long since_ = 0;  // arrival of the oldest undecoded byte (or, while
                    // skipping, of the last byte dropped)
  // Dropping the rest of an overlong sequence: a control sequence up to its
  // final byte, a string up to its end (after an ESC of it: ...esc).
  enum class skip { none, control, string, stringesc, oscstring, oscstringesc };
  static skip skipped(skip mode, unsigned char b);
  skip skipping_ = skip::none;

  // A queue that grows as needed (malloc'd ring); push fails only when
  // memory runs out.
  template <typename T>
  struct ring {
    T *items = nullptr;
    std::size_t capacity = 0, head = 0, count = 0;
    bool push(const T &item);
    bool pop(T *item);
    bool peek(T *item) const;
    void clear() { head = count = 0; }
  };
  ring<termkey> keys_;
  ring<termmouse> events_;
  int row_ = 0, col_ = 0;
  unsigned held_ = 0;  // buttons down: bit 0 left, 1 right, 2 middle

  // The terminal's own key sequences.
  static constexpr std::size_t kKnownMax = 40;
  struct known {
    char bytes[16];
    std::size_t length;
    termkey key;
  };
  known known_[kKnownMax] = {};
  std::size_t knowncount_ = 0;
};

}  // namespace ty::detail
