// Output of the stream and save drivers: bytes gathered in one block and
// handed to the stream in as few writes as possible, with the first error kept.
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "text/cp437.h"

namespace ty::detail {

class PageBuffer {
 public:
  // Writes to `file` with fwrite, or, when `direct` is set, straight to its
  // descriptor with write(2), after flushing what stdio holds for it.
  explicit PageBuffer(std::FILE *file, bool direct = false);
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;

  void put(char ch) {
    if (len_ == kSize) drain();
    buf_[len_++] = ch;
  }
  void put(const char *text, std::size_t n) {
    if (n > kSize - len_) {
      putlong(text, n);
      return;
    }
    std::memcpy(buf_ + len_, text, n);
    len_ += n;
  }
  void put(const char *text) { put(text, std::strlen(text)); }
  // A text-buffer byte: printable ASCII as itself, anything else as its code
  // page 437 glyph in UTF-8, so no control byte reaches the output.
  void putglyph(unsigned char ch) {
    if (ch >= 32 && ch < 127) {
      put(static_cast<char>(ch));
    } else {
      const utf8glyph &g = cp437glyphs[ch];
      put(g.bytes, g.length);
    }
  }

  // Room for at least n bytes (n <= kSize) at the end of what is held; the
  // caller writes there and then calls advance with what it used.
  char *room(std::size_t n) {
    if (n > kSize - len_) drain();
    return buf_ + len_;
  }
  void advance(std::size_t n) { len_ += n; }
  // The free part of the block, for loops that keep their write position in
  // a local (stores through a char pointer would make the compiler reload
  // every member); commit takes the position back.
  char *start() { return buf_ + len_; }
  char *limit() { return buf_ + kSize; }
  void commit(char *end) { len_ = static_cast<std::size_t>(end - buf_); }

  // Writes what is held and flushes the stream; errno of the first failure
  // since construction, or 0.
  int finish();
  int error() const { return error_; }
  // Notes a failure of the caller's own (such as memory for a long cell).
  void fail(int error) {
    if (!error_) error_ = error;
  }

  static constexpr std::size_t kSize = 1 << 16;

 private:
  void putlong(const char *text, std::size_t n);
  void drain();

  std::FILE *file_;
  int fd_ = -1;
  int error_ = 0;
  std::size_t len_ = 0;
  char buf_[kSize];
};

}  // namespace ty::detail
