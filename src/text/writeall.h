// Writing a run of bytes to a descriptor whole, as the terminal, the stream
// drivers and the save driver all do.
#pragma once
#include <cstddef>

namespace ty::detail {

// Writes all bytes to fd, retrying after interruptions and short writes and
// waiting while a non-blocking descriptor is full. 0, or the errno value of
// the write that failed. Async-signal-safe.
int writeall(int fd, const char *bytes, std::size_t count);

}  // namespace ty::detail
