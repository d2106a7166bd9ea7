// Decoding of terminal input into key records and mouse reports.
#include "terminal/decoder.h"

#include <cstdlib>
#include <cstring>

#include "text/cp437.h"

namespace ty::detail {
namespace {

constexpr bool isparameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool isintermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool isfinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// Scan code of a key sent as ESC [ n ~, or 0 when unknown.
std::uint8_t tildekey(int n) {
  switch (n) {
    case 1: case 7: return scan::kHome;
    case 2: return scan::kInsert;
    case 3: return scan::kDelete;
    case 4: case 8: return scan::kEnd;
    case 5: return scan::kPageUp;
    case 6: return scan::kPageDown;
    case 11: case 12: case 13: case 14: case 15:
      return static_cast<std::uint8_t>(scan::kF1 + n - 11);
    case 17: case 18: case 19: case 20: case 21:
      return static_cast<std::uint8_t>(scan::kF1 + 5 + n - 17);
    case 23: return scan::kF11;
    case 24: return scan::kF12;
    default: return 0;
  }
}

// Scan code of a key sent as ESC [ x or ESC O x, or 0 when unknown.
std::uint8_t letterkey(unsigned char final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': case 'Q': case 'R': case 'S':
      return static_cast<std::uint8_t>(scan::kF1 + final - 'P');
    case 'Z': return scan::kTab;  // Shift-Tab
    default: return 0;
  }
}

// Introducers of the strings a terminal sends after ESC: DCS, SOS, OSC, PM
// and APC, each ended by ST (ESC \), OSC also by BEL.
constexpr bool isstring(unsigned char b) {
  return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_';
}

// Bytes of the UTF-8 character that starts with b, or 0 when b starts none.
constexpr std::size_t utf8length(unsigned char b) {
  return b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
}

// Event flags per console button (1 left, 2 right, 3 middle): moved, down.
constexpr std::uint16_t kMoved[3] = {kMoveButton1, kMoveButton2, kMoveButton3};
constexpr std::uint16_t kDown[3] = {kButton1, kButton2, kButton3};

}  // namespace

void inputdecoder::feed(const unsigned char *bytes, std::size_t count, long now) {
  // What waited too long already is decoded before the new bytes join it,
  // and a string cut off by a pause is not waited for any more.
  expire(now);
  while (count > 0) {
    if (skipping_ != skip::none) {  // the rest of an overlong sequence is dropped
      unsigned char b = *bytes++;
      --count;
      since_ = now;
      skipping_ = skipped(skipping_, b);
      continue;
    }
    if (length_ == 0) since_ = now;
    std::size_t room = kBufferSize - length_;
    std::size_t n = count < room ? count : room;
    for (std::size_t i = 0; i < n; ++i) buffer_[length_ + i] = bytes[i];
    length_ += n;
    bytes += n;
    count -= n;
    std::size_t before = length_;
    decode(false);
    if (length_ == kBufferSize) {
      // Only a control sequence or a string can be this long unfinished: no
      // key sends one, so it is dropped up to its end (a string still counts
      // as one unknown key).
      skipping_ = skip::control;
      if (isstring(buffer_[1])) {
        pushkey(0, 0, true);
        skipping_ = buffer_[1] == ']' ? skip::oscstring : skip::string;
        if (buffer_[kBufferSize - 1] == 0x1B)
          skipping_ = skipping_ == skip::oscstring ? skip::oscstringesc : skip::stringesc;
      }
      length_ = 0;
      since_ = now;
    }
    if (length_ > 0 && length_ != before) since_ = now;
  }
}

inputdecoder::skip inputdecoder::skipped(skip mode, unsigned char b) {
  switch (mode) {
    case skip::control: return isparameter(b) || isintermediate(b) ? mode : skip::none;
    case skip::oscstring: return b == 0x07 ? skip::none : b == 0x1B ? skip::oscstringesc : mode;
    case skip::string: return b == 0x1B ? skip::stringesc : mode;
    // ESC \ ends a string; ESC and anything else cuts it short, and what
    // follows is dropped with it.
    case skip::oscstringesc:
    case skip::stringesc: return skip::none;
    case skip::none: break;
  }
  return skip::none;
}

void inputdecoder::expire(long now) {
  if (now - since_ < kSequenceTimeoutMs) return;
  skipping_ = skip::none;  // the terminal sends a sequence without pauses
  if (length_ > 0) decode(true);
}

long inputdecoder::expiresin(long now) const {
  if (length_ == 0) return -1;
  long left = since_ + kSequenceTimeoutMs - now;
  return left > 0 ? left : 0;
}

bool inputdecoder::addsequence(const char *bytes, termkey key) {
  std::size_t n = std::strlen(bytes);
  if (n == 0 || n >= sizeof known_[0].bytes || knowncount_ == kKnownMax) return false;
  known &k = known_[knowncount_++];
  std::memcpy(k.bytes, bytes, n + 1);
  k.length = n;
  k.key = key;
  return true;
}

// A sequence of the terminal's own: the bytes used, or 0 with *incomplete
// set when the buffer so far is the start of one.
std::size_t inputdecoder::decodeknown(bool force, bool *incomplete) {
  *incomplete = false;
  for (std::size_t i = 0; i < knowncount_; ++i) {
    const known &k = known_[i];
    if (k.bytes[0] != static_cast<char>(buffer_[0])) continue;
    std::size_t n = k.length < length_ ? k.length : length_;
    if (std::memcmp(k.bytes, buffer_, n) != 0) continue;
    if (n == k.length) {
      pushkey(k.key.chr, k.key.scan, k.key.extended);
      return n;
    }
    if (!force) *incomplete = true;
  }
  return 0;
}

void inputdecoder::decode(bool force) {
  while (length_ > 0) {
    std::size_t n = decodeone(false);
    if (n == 0) {
      if (!force) return;
      n = decodeone(true);
    }
    for (std::size_t i = n; i < length_; ++i) buffer_[i - n] = buffer_[i];
    length_ -= n;
  }
}

std::size_t inputdecoder::decodeone(bool force) {
  unsigned char b = buffer_[0];
  if (knowncount_ > 0) {
    bool incomplete;
    if (std::size_t n = decodeknown(force, &incomplete)) return n;
    if (incomplete) return 0;
  }
  if (b == 0x1B) return decodeescape(force);
  switch (b) {
    case 0x7F:
    case 0x08: pushkey(8, scan::kBackspace, false); return 1;
    case 0x0D: pushkey(13, scan::kEnter, false); return 1;
    case 0x09: pushkey(9, scan::kTab, false); return 1;
    default: break;
  }
  if (b >= 0x80) return decodeutf8(force);
  pushkey(b, 0, false);
  return 1;
}

// ESC alone is the Escape key; ESC and more is a key's sequence, a mouse
// report, a string the terminal sends (OSC, DCS and the like), or a key
// typed with Alt; the last two are one unknown key each, never Escape.
std::size_t inputdecoder::decodeescape(bool force) {
  if (length_ == 1) {
    if (!force) return 0;
    pushkey(27, scan::kEsc, false);
    return 1;
  }
  unsigned char next = buffer_[1];
  if (next == '[') return decodecsi(2, force, false);
  if (next == 'O') return decodess3(2, force, false);
  if (isstring(next)) return decodestring(force);
  if (next == 0x1B) {  // Alt with a key that sends ESC: Escape, or a sequence
    if (length_ == 2 && !force) return 0;
    if (length_ > 2 && buffer_[2] == '[') return decodecsi(3, force, true);
    if (length_ > 2 && buffer_[2] == 'O') return decodess3(3, force, true);
    pushkey(0, 0, true);
    return 2;
  }
  if (next >= 0x80) {  // Alt with a character of several bytes
    std::size_t n = utf8length(next);
    if (n > length_ - 1) {
      if (!force) return 0;
      n = length_ - 1;
    }
    pushkey(0, 0, true);
    return 1 + (n ? n : 1);
  }
  pushkey(0, 0, true);  // Alt+key
  return 2;
}

// A sequence that could not be completed, or is not one after all: what it
// has so far is one unknown key.
std::size_t inputdecoder::unknownprefix(std::size_t length) {
  pushkey(0, 0, true);
  return length;
}

std::size_t inputdecoder::decodess3(std::size_t start, bool force, bool alt) {
  std::size_t i = start;
  while (i < length_ && isparameter(buffer_[i])) ++i;
  if (i == length_) return force ? unknownprefix(length_) : 0;
  if (!isfinal(buffer_[i])) return unknownprefix(i);
  pushkey(0, alt ? 0 : letterkey(buffer_[i]), true);
  return i + 1;
}

std::size_t inputdecoder::decodestring(bool force) {
  bool bel = buffer_[1] == ']';  // OSC may end with BEL too
  for (std::size_t i = 2; i < length_; ++i) {
    unsigned char b = buffer_[i];
    if (bel && b == 0x07) return unknownprefix(i + 1);
    if (b != 0x1B) continue;
    if (i + 1 == length_) break;
    // ESC \ ends it; ESC before anything else cuts it short there.
    return unknownprefix(buffer_[i + 1] == '\\' ? i + 2 : i);
  }
  return force ? unknownprefix(length_) : 0;
}

std::size_t inputdecoder::decodecsi(std::size_t start, bool force, bool alt) {
  std::size_t i = start;
  while (i < length_ && isparameter(buffer_[i])) ++i;
  while (i < length_ && isintermediate(buffer_[i])) ++i;
  if (i == length_) return force ? unknownprefix(length_) : 0;
  unsigned char final = buffer_[i];
  if (!isfinal(final)) return unknownprefix(i);  // not a sequence after all
  if (final == 'M' && i == start) {  // X10 report: three bytes follow
    if (length_ < i + 4) return force ? unknownprefix(length_) : 0;
    int code = buffer_[i + 1] - 32;
    if (alt)
      pushkey(0, 0, true);
    else
      pushmouse(code, buffer_[i + 2] - 32, buffer_[i + 3] - 32, (code & 3) == 3);
    return i + 4;
  }
  if (alt) return unknownprefix(i + 1);
  // Up to three numeric parameters.
  int numbers[3] = {0, 0, 0};
  int count = 0;
  bool sgrmouse = i > start && buffer_[start] == '<';
  for (std::size_t j = start + (sgrmouse ? 1 : 0); j < i && count < 3; ++j) {
    unsigned char p = buffer_[j];
    if (p >= '0' && p <= '9') {
      if (numbers[count] < 100000) numbers[count] = numbers[count] * 10 + (p - '0');
    } else if (p == ';') {
      ++count;
    }
  }
  if (sgrmouse && (final == 'M' || final == 'm')) {
    pushmouse(numbers[0], numbers[1], numbers[2], final == 'm');
    return i + 1;
  }
  std::uint8_t key = final == '~' ? tildekey(numbers[0]) : letterkey(final);
  pushkey(0, key, true);
  return i + 1;
}

std::size_t inputdecoder::decodeutf8(bool force) {
  unsigned char b = buffer_[0];
  std::size_t need = utf8length(b);
  if (need == 0) {  // not UTF-8: the byte as it is
    pushkey(b, 0, false);
    return 1;
  }
  std::uint32_t cp = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= length_) {
      if (!force) return 0;
      pushkey(b, 0, false);
      return 1;
    }
    if ((buffer_[i] & 0xC0) != 0x80) {
      pushkey(b, 0, false);
      return 1;
    }
    cp = cp << 6 | (buffer_[i] & 0x3F);
  }
  int code = cp437fromunicode(cp);
  if (code > 0)
    pushkey(static_cast<std::uint8_t>(code), 0, false);
  else
    pushkey(0, 0, true);  // a character the console has no code for
  return need;
}

template <typename T>
bool inputdecoder::ring<T>::push(const T &item) {
  if (count == capacity) {
    std::size_t grown = capacity ? capacity * 2 : 64;
    auto *bigger = static_cast<T *>(std::malloc(grown * sizeof(T)));
    if (!bigger) return false;
    for (std::size_t i = 0; i < count; ++i) bigger[i] = items[(head + i) % capacity];
    std::free(items);
    items = bigger;
    capacity = grown;
    head = 0;
  }
  items[(head + count++) % capacity] = item;
  return true;
}

template <typename T>
bool inputdecoder::ring<T>::pop(T *item) {
  if (count == 0) return false;
  *item = items[head];
  head = (head + 1) % capacity;
  --count;
  return true;
}

template <typename T>
bool inputdecoder::ring<T>::peek(T *item) const {
  if (count == 0) return false;
  *item = items[head];
  return true;
}

inputdecoder::~inputdecoder() {
  std::free(keys_.items);
  std::free(events_.items);
}

void inputdecoder::pushkey(std::uint8_t chr, std::uint8_t scancode, bool extended) {
  keys_.push(termkey{chr, scancode, extended});
}

void inputdecoder::pushmouse(int code, int x, int y, bool release) {
  if (code & (64 | 128)) return;  // wheel and extra buttons are not reported
  auto clamp = [](int v) { return v < 1 ? 0 : v > 0x10000 ? 0xFFFF : v - 1; };
  row_ = clamp(y);
  col_ = clamp(x);
  int button = code & 3;  // terminal order: 0 left, 1 middle, 2 right, 3 none
  unsigned bit = button == 0 ? 1u : button == 1 ? 4u : button == 2 ? 2u : 0u;
  bool motion = code & 32;
  if (!motion) {
    if (release)
      held_ = bit ? held_ & ~bit : 0;
    else
      held_ |= bit;
  } else {
    held_ |= bit;
  }
  std::uint16_t flags = 0;
  for (int k = 0; k < 3; ++k)
    if (held_ & (1u << k)) flags |= motion ? kMoved[k] : kDown[k];
  if (held_ == 0 && motion) flags = kMoveNoButton;
  // A release at the top left corner would look like an empty report; a move
  // without buttons has the same effect on the buttons and stays visible.
  if (flags == 0 && row_ == 0 && col_ == 0) flags = kMoveNoButton;
  events_.push(termmouse{flags, static_cast<std::uint16_t>(row_), static_cast<std::uint16_t>(col_)});
}

bool inputdecoder::popkey(termkey *key) { return keys_.pop(key); }

bool inputdecoder::popevent(termmouse *event) { return events_.pop(event); }

bool inputdecoder::peekevent(termmouse *event) const { return events_.peek(event); }

void inputdecoder::resetmouse() {
  events_.clear();
  held_ = 0;
}

void inputdecoder::reset() {
  keys_.clear();
  resetmouse();
  length_ = 0;
  skipping_ = skip::none;
}

}  // namespace ty::detail
