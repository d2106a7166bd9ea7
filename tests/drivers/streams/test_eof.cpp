// Runs a waiting program on an exhausted standard input: it must run to its end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

struct Outcome {
  bool finished;
  int status;
  std::string output;
};

// Starts the program with stdin from `input` (a file name, or a pipe fed with
// `feed` and then closed when input is null) and waits at most ten seconds.
Outcome runprogram(const char *input, const std::string &feed) {
  signal(SIGPIPE, SIG_IGN);  // a program that ended early must not end the test
  int out[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || (!input && pipe(in) != 0)) return {false, -1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    int fd = input ? open(input, O_RDONLY) : in[0];
    dup2(fd, 0);
    dup2(out[1], 1);
    close(out[0]);
    if (!input) close(in[1]);
    execl(TY_EOFPROG, TY_EOFPROG, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (!input) {
    close(in[0]);
    [[maybe_unused]] ssize_t written = write(in[1], feed.data(), feed.size());
    close(in[1]);
  }
  Outcome r{false, -1, ""};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) r.output.append(buf, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &r.status, WNOHANG) == pid) {
      r.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &r.status, 0);
      break;
    }
  }
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  return r;
}

TEST(EndOfInput, DevNull) {
  Outcome r = runprogram("/dev/null", "");
  ASSERT_TRUE(r.finished) << "the program hung";
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.output, "13 13 13 | 0 | 13 13 done\n");
}

TEST(EndOfInput, PipeThatCloses) {
  struct Case {
    std::string feed, output;
  };
  const Case cases[] = {
      {"ab\ncd", "97 98 13 | 2 | 13 13 done\n"},
      {"", "13 13 13 | 0 | 13 13 done\n"},
      {"xyzw\n!?", "120 121 122 | 1 | 33 63 done\n"},
  };
  for (const Case &k : cases) {
    Outcome r = runprogram(nullptr, k.feed);
    ASSERT_TRUE(r.finished) << "the program hung";
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.output, k.output);
  }
}

}  // namespace
