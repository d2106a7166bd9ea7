// Child processes for the program tests: fork, pipes, poll, waitpid.
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace proc {

// Runs a program with its standard streams on pipes and reports what it printed and how it ended.
// run forks, the child becomes the program in exec, and the parent polls, feeding input while it
// drains both outputs, so neither side gets stuck on a full pipe. When both outputs have ended or
// time is up, the child is reaped and its wait status kept for exited, code and signal to decode.
// preload supplies entries for Command::env, and pages cuts up the collected output.
bool Outcome::exited() const { return WIFEXITED(status); }
int Outcome::code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
int Outcome::signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

namespace {

// Monotonic, so setting the system clock cannot move a deadline.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

[[noreturn]] void exec(const Command &cmd, int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Drops the inherited pipe ends. A child holding the write end of its own input would never see
  // end of file.
  for (int fd = 3; fd < 256; fd++) close(fd);
  unsetenv("TYOPTS");
  for (const auto &[name, value] : cmd.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(cmd.path.c_str()));
  for (const auto &a : cmd.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(cmd.path.c_str(), argv.data());
  // Reached only if execv fails; _exit skips the exit handlers and buffers copied from the parent.
  _exit(127);
}

}  // namespace

Outcome run(const Command &cmd, const std::string &input, size_t stopafter, int seconds) {
  Outcome o;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return o;
  pid_t pid = fork();
  if (pid == 0) exec(cmd, in[0], out[1], err[1]);
  close(in[0]);
  // The parent's copies of the write ends must go, or its reads would never report end of file.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return o;
  }
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end us
  fcntl(in[1], F_SETFL, O_NONBLOCK);

  size_t written = 0;
  int infd = in[1];
  if (input.empty()) {
    close(infd);
    infd = -1;
  }
  bool stopped = false;
  double deadline = now() + seconds;
  int open = 2;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {infd, POLLOUT, 0}};
  while (open > 0) {
    double left = deadline - now();
    if (left <= 0) {
      kill(pid, SIGKILL);
      o.err += "\n[killed: time-out]\n";
      break;
    }
    // poll skips negative descriptors, which is how finished streams drop out.
    fds[2].fd = infd;
    if (poll(fds, 3, static_cast<int>(left * 1000) + 1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
        continue;
      }
      (i == 0 ? o.out : o.err).append(buf, static_cast<size_t>(n));
    }
    if (infd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(infd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(infd);
        infd = -1;
      }
    }
    // Sent once; reading goes on until end of file, so more than stopafter bytes may arrive.
    if (stopafter && !stopped && o.out.size() >= stopafter) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  }
  for (auto &f : fds)
    if (f.fd >= 0 && f.fd != infd) close(f.fd);
  if (infd >= 0) close(infd);
  waitpid(pid, &o.status, 0);
  return o;
}

std::vector<std::pair<std::string, std::string>> preload(const std::string &module) {
  const char *asan = std::getenv("ASAN_OPTIONS");
  std::string options = "verify_asan_link_order=0";
  if (asan && *asan) options += std::string(":") + asan;
  return {{"LD_PRELOAD", module}, {"ASAN_OPTIONS", options}};
}

std::vector<std::string> pages(const std::string &out, int width, int height) {
  std::vector<std::string> result;
  // Rows with their newlines plus a form feed and newline: 80 x 25 gives 25 * 81 + 2 = 2027 bytes.
  // An incomplete last page is dropped.
  size_t size = static_cast<size_t>(height) * (width + 1) + 2;
  for (size_t at = 0; at + size <= out.size(); at += size) result.push_back(out.substr(at, size));
  return result;
}

}  // namespace proc
