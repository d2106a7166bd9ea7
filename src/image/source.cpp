// Reading a picture's bytes into memory: a regular file in one piece (checked
// for a change while it was read), a pipe or device up to the limit, and
// just the start of a stream or a video that its decoder reads on.
#include "image/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/formats.h"

namespace ty::image {

namespace {

// Reads up to `want` bytes; the count read (short at the end of the file),
// or -1 with errno.
ssize_t readall(int fd, unsigned char *to, size_t want) {
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, to + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A video that its decoder reads by name, so only its start is needed.
bool readbyname(const unsigned char *data, size_t size) {
  Probe p = probe(data, size);
  return p.format && !p.format->stream && std::strcmp(p.format->plugin, "ffmpeg") == 0;
}

bool failed(char *cause, size_t causesize, const char *why) {
  if (causesize) std::snprintf(cause, causesize, "%s", why);
  return false;
}

}  // namespace

void toolargecause(char *cause, size_t causesize) {
  if (causesize)
    std::snprintf(cause, causesize, "too large for a picture (more than %zu MB)", kMaxBytes >> 20);
}

Source::~Source() {
  if (streamfd > 0) close(streamfd);
  std::free(owned);
}

bool Source::readfile(const char *path, char *cause, size_t causesize) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed(cause, causesize, std::strerror(errno));
  struct stat st;
  bool ok;
  if (fstat(fd, &st) != 0) {
    ok = failed(cause, causesize, std::strerror(errno));
  } else if (S_ISDIR(st.st_mode)) {
    ok = failed(cause, causesize, "is a directory");
  } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
    ok = readregular(fd, st, cause, causesize);
  } else {
    // A pipe, a device, or a file whose size the system does not tell.
    ok = readstream(fd, cause, causesize);
  }
  if (streamfd != fd) close(fd);
  return ok;
}

bool Source::readregular(int fd, const struct stat &st, char *cause, size_t causesize) {
  size_t whole = static_cast<size_t>(st.st_size);
  size_t start = std::min(whole, kProbeBytes);
  owned = static_cast<unsigned char *>(std::malloc(whole <= kMaxBytes ? whole : start));
  if (!owned) return failed(cause, causesize, "out of memory");
  data = owned;
  ssize_t got = readall(fd, owned, start);
  if (got < 0) return failed(cause, causesize, std::strerror(errno));
  size = static_cast<size_t>(got);
  if (size == start && (readbyname(owned, size) || whole > kMaxBytes)) {
    toolarge = whole > kMaxBytes && !readbyname(owned, size);
    return true;
  }
  if (size == start) {
    got = readall(fd, owned + start, whole - start);
    if (got < 0) return failed(cause, causesize, std::strerror(errno));
    size += static_cast<size_t>(got);
  }
  struct stat now;
  if (size < whole || fstat(fd, &now) != 0 || now.st_size != st.st_size ||
      now.st_mtim.tv_sec != st.st_mtim.tv_sec || now.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
    if (causesize)
      std::snprintf(cause, causesize, "the file changed while it was read (%zu of %zu bytes)",
                    size, whole);
    return false;
  }
  return true;
}

bool Source::readstream(int fd, char *cause, size_t causesize) {
  size_t capacity = 0;
  size = 0;
  for (;;) {
    if (size == capacity) {
      // Grown by realloc, which moves large blocks without copying them.
      size_t grow = capacity ? std::min(capacity * 2, kMaxBytes + 1) : size_t{65536};
      auto *more = static_cast<unsigned char *>(std::realloc(owned, grow));
      if (!more) return failed(cause, causesize, "out of memory");
      owned = more;
      capacity = grow;
    }
    ssize_t n = read(fd, owned + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(cause, causesize, std::strerror(errno));
    if (n == 0) break;
    size_t before = size;
    size += static_cast<size_t>(n);
    if (size > kMaxBytes) {
      toolargecause(cause, causesize);
      return false;
    }
    // While the start is short, it may turn out to be a stream read as it comes.
    if (before < kProbeBytes) {
      Probe p = probe(owned, std::min(size, kProbeBytes));
      if (p.format && p.format->stream) {
        streamfd = fd;
        break;
      }
    }
  }
  data = owned;
  return true;
}

}  // namespace ty::image
