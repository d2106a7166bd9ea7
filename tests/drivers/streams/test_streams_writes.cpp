// The stream drivers hand each page to the system in one write(2): standard
// error is unbuffered and standard output on a terminal line-buffered, where
// writing row by row would cost a system call per row. write is wrapped at
// link time and counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tylib.h"

extern "C" ssize_t __real_write(int fd, const void *buf, size_t count);

namespace {

int counted = -1;             // descriptor whose writes are counted
std::vector<size_t> lengths;  // length of each write to it

}  // namespace

extern "C" ssize_t __wrap_write(int fd, const void *buf, size_t count) {
  if (fd == counted) lengths.push_back(count);
  return __real_write(fd, buf, count);
}

namespace {

TEST(StreamWrites, EveryPageInOneWrite) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{80, 25}, {3, 2}, {200, 60}, {1, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stderr);
    int saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    ty_displayparams p{};
    p.width = k.width;
    p.height = k.height;
    ty_context *c = ty_init(&stderr_d, &p, nullptr);
    ASSERT_NE(c, nullptr);
    counted = 2;
    lengths.clear();
    ty_flush(c);
    ty_flush(c);
    counted = -1;
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(ty_displayerror(c), 0);
    ty_close(c);
    const size_t page = static_cast<size_t>(k.height) * (k.width + 1) + 2;
    EXPECT_EQ(lengths, std::vector<size_t>({page, page}));
    std::string got(2 * page, '\0');
    size_t have = 0;
    while (have < got.size()) {
      ssize_t n = read(fds[0], got.data() + have, got.size() - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    close(fds[0]);
    std::string row = std::string(static_cast<size_t>(k.width), ' ') + "\n";
    std::string expected;
    for (int y = 0; y < k.height; y++) expected += row;
    expected += "\f\n";
    EXPECT_EQ(got, expected + expected);
  }
}

}  // namespace
