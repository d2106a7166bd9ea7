// The size of the terminal's character cell in pixels: from the kernel's window
// size, else asked of the terminal itself (CSI 16 t) before full-screen use.
#include "terminal/cellsize.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "terminal/terminal.h"
#include "text/writeall.h"
#include "tylib.h"

namespace ty::detail::terminal {

namespace {

long nowms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Descriptors 0 and 1 are the same terminal, which answers on 0.
bool sameterminal() {
  struct stat in{}, out{};
  return isatty(0) && isatty(1) && fstat(0, &in) == 0 && fstat(1, &out) == 0 &&
         in.st_rdev == out.st_rdev;
}

}  // namespace

bool parsecellanswer(const char *bytes, int n, int *width, int *height, bool *attributes) {
  bool found = false;
  for (int i = 0; i + 1 < n; ++i) {
    if (bytes[i] != '\033' || bytes[i + 1] != '[') continue;
    // ESC [ 6 ; height ; width t, or the attributes ESC [ ? ... c.
    int j = i + 2;
    if (j < n && bytes[j] == '?') {
      while (j < n && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == '?'))
        ++j;
      if (j < n && bytes[j] == 'c') *attributes = true;
      continue;
    }
    long v[3] = {0, 0, 0};
    int k = 0;
    bool digits = false;
    for (; j < n && k < 3; ++j) {
      char c = bytes[j];
      if (c >= '0' && c <= '9') {
        if (v[k] < 100000) v[k] = v[k] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && digits) {
        ++k;
        digits = false;
      } else {
        break;
      }
    }
    if (k == 2 && digits && j < n && bytes[j] == 't' && v[0] == 6 && v[1] > 0 && v[2] > 0 &&
        v[1] <= 4096 && v[2] <= 4096) {
      *height = static_cast<int>(v[1]);
      *width = static_cast<int>(v[2]);
      found = true;
    }
  }
  return found;
}

bool cellpixels(int *width, int *height, int waitms) {
  winsize ws{};
  if (!isatty(1) || ioctl(1, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_col && ws.ws_row && ws.ws_xpixel >= ws.ws_col && ws.ws_ypixel >= ws.ws_row) {
    *width = ws.ws_xpixel / ws.ws_col;
    *height = ws.ws_ypixel / ws.ws_row;
    return true;
  }
  // In full-screen mode the answer would reach the key decoder; and it comes
  // back on the input only when that is the same terminal.
  if (active() || !sameterminal()) return false;
  termios saved;
  if (tcgetattr(0, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &quiet) != 0) return false;
  // The cell size, then the device attributes, which nearly every terminal
  // answers: once that answer is in, a terminal that did not give the size
  // will not, and the wait ends.
  static const char kAsk[] = "\033[16t\033[c";
  bool ok = writeall(1, kAsk, sizeof kAsk - 1) == 0;
  char got[256];
  int n = 0;
  bool found = false, attributes = false;
  long end = nowms() + waitms;
  while (ok && !attributes && n < static_cast<int>(sizeof got)) {
    long left = end - nowms();
    if (left <= 0) break;
    pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t r = read(0, got + n, sizeof got - static_cast<size_t>(n));
    if (r <= 0) break;
    n += static_cast<int>(r);
    found = parsecellanswer(got, n, width, height, &attributes);
  }
  tcsetattr(0, TCSANOW, &saved);
  return found;
}

}  // namespace ty::detail::terminal

int ty_cellpixels(int *width, int *height) {
  int w = 0, h = 0;
  if (!ty::detail::terminal::cellpixels(&w, &h, 100)) return 0;
  *width = w;
  *height = h;
  return 1;
}
