// The pseudo-terminal runner of the terminal, driver and program tests.
#include "ptyrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs a program on a pseudo-terminal and keeps what it writes both as raw output and as an
// emulated screen. start forks the program onto the slave end; pump reads the master end, feeds
// the emulator and, where enabled, answers queries and resize requests. Nothing else reads, so the
// screen advances only while a test is in pump or in one of the waiting methods that call it.
// Their deadlines use this monotonic clock, which setting the system time does not move.
long nowms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000;
}

}  // namespace

ptyrun::ptyrun(int rows, int cols) : vt(rows, cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The parent keeps the slave end open too, so settings() can still read the terminal after the
  // program has ended.
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
  tcgetattr(slave_, &initial_);
}

ptyrun::~ptyrun() {
  if (pid_ > 0) wait(2000);
  if (master_ >= 0) close(master_);
  close(slave_);
}

void ptyrun::start(const std::vector<std::string> &argv, const std::string &stdoutfile,
                   const std::vector<std::string> &env) {
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can acquire one, so setsid has to come
    // before TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    if (!stdoutfile.empty()) {
      int fd = open(stdoutfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      close(fd);
    }
    // If the child kept a copy of the master, closing the parent's in hangup() would not hang up
    // the terminal.
    close(master_);
    close(slave_);
    // An ignored signal stays ignored across execv, unlike one with a handler.
    if (ignorehangup) signal(SIGHUP, SIG_IGN);
    unsetenv("TYOPTS");
    // The terminal and the locale are what each test says, nothing inherited.
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG", "COLORTERM"}) unsetenv(name);
    setenv("TERM", "xterm", 1);
    // Applied last, so a test can override TERM or set the locale again. putenv keeps the pointer
    // itself, hence the copy.
    for (const std::string &e : env) putenv(strdup(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (jobcontrol) supervise(args);
    execv(args[0], args.data());
    _exit(127);
  }
}

namespace {
volatile sig_atomic_t continuewanted = 0;
void oncontinuewanted(int) { continuewanted = 1; }
}  // namespace

// Runs in the session leader: the program in a foreground group of its own,
// the terminal taken back while it is stopped, SIGUSR1 as `fg`.
void ptyrun::supervise(std::vector<char *> &args) {
  // The supervisor calls tcsetpgrp from a background group, and the default action of SIGTTOU
  // would stop it there.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGUSR1, oncontinuewanted);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    execv(args[0], args.data());
    _exit(127);
  }
  // Done in both parent and child, so the group exists before it is used, whichever process runs
  // first.
  setpgid(child, child);
  tcsetpgrp(0, child);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(child, &status, WUNTRACED);
    if (r < 0) continue;  // interrupted by SIGUSR1
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      // Dies of the same signal as the program, so that wait() sees the same end; the _exit is the
      // fallback with the matching code, 143 for SIGTERM.
      signal(WTERMSIG(status), SIG_DFL);
      ::kill(getpid(), WTERMSIG(status));
      _exit(128 + WTERMSIG(status));
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(0, getpgrp());
      const char marker[] = "\r\n[stopped]\r\n";
      ssize_t n = write(1, marker, sizeof marker - 1);
      (void)n;
      while (!continuewanted) pause();
      continuewanted = 0;
      // The terminal goes back before SIGCONT, so the program is in the foreground again when it
      // resumes.
      tcsetpgrp(0, child);
      ::kill(-child, SIGCONT);
    }
  }
}

void ptyrun::fg() {
  if (pid_ > 0) ::kill(pid_, SIGUSR1);
}

void ptyrun::send(const std::string &bytes) {
  // A write may take only part of the bytes, so the rest is sent in turn; after a failed write it
  // is dropped.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ptyrun::print(const std::string &bytes) {
  ssize_t n = write(slave_, bytes.data(), bytes.size());
  (void)n;
}

void ptyrun::resize(int rows, int cols) {
  vt.resize(rows, cols);
  // Starts from zero, so pixel sizes set earlier are cleared, whereas pixels() reads the current
  // size first and keeps the rows and columns.
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

bool ptyrun::waitstopped(int timeoutms) {
  // Only output that arrives after this call counts, so an earlier stop is not mistaken for a new
  // one.
  std::size_t from = output.size();
  return waitfor([&] { return output.find("[stopped]", from) != std::string::npos; }, timeoutms);
}

void ptyrun::pump(int timeoutms) {
  if (master_ < 0) {  // hung up: nothing more to read
    // Polling no descriptors just sleeps, which keeps the waiting loops from spinning.
    poll(nullptr, 0, timeoutms);
    return;
  }
  pollfd p = {master_, POLLIN, 0};
  if (poll(&p, 1, timeoutms) <= 0) return;
  char bytes[4096];
  ssize_t n = read(master_, bytes, sizeof bytes);
  if (n > 0) {
    output.append(bytes, static_cast<std::size_t>(n));
    vt.feed(bytes, static_cast<std::size_t>(n));
    if (resizable) resizerequests();
    if (answersattributes || cellwidth) answerqueries();
  }
}

void ptyrun::pixels(int xpixels, int ypixels) {
  winsize ws{};
  ioctl(master_, TIOCGWINSZ, &ws);
  ws.ws_xpixel = static_cast<unsigned short>(xpixels);
  ws.ws_ypixel = static_cast<unsigned short>(ypixels);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void ptyrun::answerqueries() {
  for (;;) {
    std::size_t size = output.find("\033[16t", queried_), attrs = output.find("\033[c", queried_);
    // npos is the largest value, so the smaller position is the earlier query and answers go out
    // in the order asked.
    std::size_t at = size < attrs ? size : attrs;
    if (at == std::string::npos) {
      queried_ = output.size() > 5 ? output.size() - 5 : 0;
      return;
    }
    std::string answer;
    if (at == size) {
      // Height goes before width: a cell 8 wide and 16 high is answered with 6;16;8.
      if (cellwidth) answer = "\033[6;" + std::to_string(cellheight) + ";" + std::to_string(cellwidth) + "t";
      queried_ = at + 5;
    } else {
      if (answersattributes) answer = "\033[?62;22c";
      queried_ = at + 3;
    }
    if (answer.empty()) continue;
    if (answerdelayms) poll(nullptr, 0, answerdelayms);
    send(answer);
  }
}

void ptyrun::resizerequests() {
  for (;;) {
    std::size_t at = output.find("\033[8;", scanned_);
    if (at == std::string::npos) {
      scanned_ = output.size() > 8 ? output.size() - 8 : 0;
      return;
    }
    int rows = 0, cols = 0, used = 0;
    // sscanf returns 2 even if the 't' is missing, so `used`, set only past it, tells a full
    // request. For 8;30;100 it becomes 11.
    if (std::sscanf(output.c_str() + at, "\033[8;%d;%dt%n", &rows, &cols, &used) != 2 || !used) {
      if (output.find('t', at) == std::string::npos) return;  // not complete yet
      scanned_ = at + 1;
      continue;
    }
    scanned_ = at + static_cast<std::size_t>(used);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
    vt.resize(rows, cols);
    ++resizes;
  }
}

bool ptyrun::waitfor(const std::function<bool()> &done, int timeoutms) {
  long end = nowms() + timeoutms;
  while (!done()) {
    long left = end - nowms();
    if (left <= 0) return false;
    // Short slices make sure the condition is tested again at least about every 50 ms, even when
    // no output comes.
    pump(static_cast<int>(left < 50 ? left : 50));
  }
  return true;
}

std::string ptyrun::screentext() const {
  std::string s;
  for (int r = 0; r < vt.rows; ++r) s += vt.text(r) + "\n";
  return s;
}

bool ptyrun::shows(const std::string &text) const {
  for (int r = 0; r < vt.rows; ++r)
    if (vt.text(r).find(text) != std::string::npos) return true;
  return false;
}

bool ptyrun::waitshow(const std::string &text, int timeoutms) {
  return waitfor([&] { return shows(text); }, timeoutms);
}

// Keeps pumping while it waits, since a program blocked on a full terminal buffer could not exit.
// Past the deadline the program is killed and the result is -1.
int ptyrun::wait(int timeoutms) {
  if (pid_ <= 0) return -1;
  long end = nowms() + timeoutms;
  int status = 0;
  rusage used{};
  for (;;) {
    pid_t r = wait4(pid_, &status, WNOHANG, &used);
    if (r == pid_) break;
    if (nowms() > end) {
      ::kill(pid_, SIGKILL);
      wait4(pid_, &status, 0, &used);
      pid_ = -1;
      usedms_ = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000L +
                (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
      return -1;
    }
    pump(10);
  }
  // Cleared once the process is reaped, so that kill() and fg() cannot hit another process that
  // gets the same number.
  pid_ = -1;
  usedms_ = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000L +
            (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
  // What the program wrote last.
  for (int i = 0; i < 5; ++i) pump(10);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ptyrun::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

void ptyrun::hangup() {
  if (master_ < 0) return;
  close(master_);
  master_ = -1;
}

// While the program runs the time comes from /proc; after wait() it is the total that wait4
// reported.
long ptyrun::cpums() const {
  if (pid_ <= 0) return usedms_;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid_));
  FILE *f = std::fopen(path, "r");
  if (!f) return -1;
  char line[1024];
  long result = -1;
  if (std::fgets(line, sizeof line, f)) {
    // Fields 14 and 15 (user and system time) follow the command in parentheses.
    const char *p = std::strrchr(line, ')');
    // The last parenthesis is the one to look for, as the command name may hold some itself. From
    // p + 2 eleven fields, 3 to 13, are skipped. The times are in clock ticks: 25 ticks at 100 per
    // second make 250 ms.
    unsigned long utime = 0, stime = 0;
    if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                         &stime) == 2)
      result = static_cast<long>((utime + stime) * 1000 / static_cast<unsigned long>(sysconf(_SC_CLK_TCK)));
  }
  std::fclose(f);
  return result;
}

termios ptyrun::settings() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

bool ptyrun::same(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
