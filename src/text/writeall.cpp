// The write loop that hands a run of bytes to a descriptor whole.
#include "text/writeall.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ty::detail {

int writeall(int fd, const char *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {fd, POLLOUT, 0};  // a non-blocking descriptor: wait for room
      ::poll(&p, 1, -1);
    } else {
      return n < 0 ? errno : EIO;  // the terminal or the file is gone
    }
  }
  return 0;
}

}  // namespace ty::detail
