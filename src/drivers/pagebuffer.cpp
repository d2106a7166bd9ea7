// Output of the stream and save drivers: one block, few writes, first error kept.
#include "drivers/pagebuffer.h"

#include <unistd.h>

#include <cerrno>

#include "text/writeall.h"

namespace ty::detail {

PageBuffer::PageBuffer(std::FILE *file, bool direct) : file_(file) {
  if (!direct) return;
  // Bytes the program printed through stdio go first.
  errno = 0;
  if (std::fflush(file) != 0) error_ = errno ? errno : EIO;
  fd_ = fileno(file);
}

void PageBuffer::putlong(const char *text, std::size_t n) {
  while (n > 0) {
    if (len_ == kSize) drain();
    std::size_t part = n < kSize - len_ ? n : kSize - len_;
    std::memcpy(buf_ + len_, text, part);
    len_ += part;
    text += part;
    n -= part;
  }
}

void PageBuffer::drain() {
  const char *p = buf_;
  std::size_t n = len_;
  len_ = 0;
  // After a failure nothing more is written: the page is lost anyway, and a
  // dead pipe must not be written again and again.
  if (error_) return;
  if (fd_ < 0) {
    errno = 0;
    if (std::fwrite(p, 1, n, file_) != n) error_ = errno ? errno : EIO;
    return;
  }
  error_ = writeall(fd_, p, n);
}

int PageBuffer::finish() {
  if (len_ > 0) drain();
  if (fd_ >= 0 || error_) return error_;
  errno = 0;
  if (std::fflush(file_) != 0) error_ = errno ? errno : EIO;
  return error_;
}

}  // namespace ty::detail
