// The terminal of standard output in full-screen mode, and its restoration
// on leave, at exit and from signal handlers.
#include "drivers/os2/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ty::detail::terminal {
namespace {

struct state {
  bool active = false;
  bool atexitset = false;
  termios saved{};
  int cols = 0, rows = 0;
  int origcols = 0, origrows = 0;  // terminal size before a resize request
  bool resized = false;
  int mousemode = 0;
  int inputfd = -1;
  // Buffers grow as needed and are kept, so leave() never frees.
  cell *shown = nullptr, *wanted = nullptr;
  std::size_t cells = 0;
  char *out = nullptr;
  std::size_t outsize = 0;
};

state term;
termscreen scr;
outsink sink;

constexpr char kLeaveSequence[] =
    "\033[?1003l\033[?1002l\033[?1000l\033[?1006l"  // mouse reporting off
    "\033[0m\033[?25h\033[?1049l";                  // colours, cursor, main screen

void sleepms(int ms) {
  timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

void sendresize(int cols, int rows) {
  sink.put("\033[8;");
  sink.putnumber(static_cast<unsigned>(rows));
  sink.put(';');
  sink.putnumber(static_cast<unsigned>(cols));
  sink.put('t');
  sink.flush();
}

// Asks the terminal to grow to cols x rows and waits a moment for it.
bool resizeto(int cols, int rows, int curcols, int currows) {
  sendresize(cols, rows);
  for (int i = 0; i < 20; ++i) {
    sleepms(10);
    int c, r;
    if (size(&c, &r, nullptr, nullptr) && c >= cols && r >= rows) {
      term.origcols = curcols;
      term.origrows = currows;
      term.resized = true;
      return true;
    }
  }
  int c, r;
  if (size(&c, &r, nullptr, nullptr) && (c != curcols || r != currows))
    sendresize(curcols, currows);  // a partial change is taken back
  return false;
}

bool reserve(int cols, int rows) {
  std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  if (cells > term.cells) {
    void *a = std::realloc(term.shown, cells * sizeof(cell));
    if (!a) return false;
    term.shown = static_cast<cell *>(a);
    void *b = std::realloc(term.wanted, cells * sizeof(cell));
    if (!b) return false;
    term.wanted = static_cast<cell *>(b);
    term.cells = cells;
  }
  // Room for a whole frame of changes, so a frame is one write.
  std::size_t outsize = cells * 16 + 4096;
  if (outsize > term.outsize) {
    void *o = std::realloc(term.out, outsize);
    if (!o) return false;
    term.out = static_cast<char *>(o);
    term.outsize = outsize;
  }
  return true;
}

void atexitleave() { leave(); }

}  // namespace

bool size(int *cols, int *rows, int *xpixels, int *ypixels) {
  winsize ws{};
  if (!isatty(1) || ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  *cols = ws.ws_col;
  *rows = ws.ws_row;
  if (xpixels) *xpixels = ws.ws_xpixel;
  if (ypixels) *ypixels = ws.ws_ypixel;
  return true;
}

bool enter(int cols, int rows) {
  if (cols < 1 || rows < 1) return false;
  int tc, tr;
  if (!size(&tc, &tr, nullptr, nullptr)) return false;
  std::fflush(stdout);  // what the program printed before belongs to the line terminal
  sink.fd = 1;
  if (!reserve(cols, rows)) return false;
  sink.data = term.out;  // the buffer may have moved
  sink.capacity = term.outsize;
  sink.length = 0;
  if (term.active) {
    // A new size on a terminal already in full-screen mode.
    if ((cols > tc || rows > tr) && !resizeto(cols, rows, tc, tr)) return false;
  } else {
    termios saved;
    if (tcgetattr(1, &saved) != 0) return false;
    if ((cols > tc || rows > tr) && !resizeto(cols, rows, tc, tr)) return false;
    termios raw = saved;
    // Bytes as typed (Enter is 13, Ctrl-S and Ctrl-Q arrive), no echo, no
    // line editing; Ctrl-C still raises SIGINT.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(1, TCSANOW, &raw) != 0) {
      if (term.resized) sendresize(term.origcols, term.origrows);
      term.resized = false;
      return false;
    }
    term.saved = saved;
    term.active = true;
    if (!term.atexitset) term.atexitset = std::atexit(atexitleave) == 0;
  }
  term.cols = cols;
  term.rows = rows;
  term.inputfd = isatty(0) ? 0 : -1;
  size(&tc, &tr, nullptr, nullptr);  // the width after a resize
  sink.put("\033[?1049h\033[0m\033[37;40m\033[2J");
  scr.attach(term.shown, term.wanted, cols, rows, tc);
  scr.colour = 0x07;
  scr.cursorshown = true;
  scr.cursorwanted = true;
  sink.flush();
  return true;
}

void leave() {
  if (!term.active) return;
  sink.length = 0;  // whatever was pending is not wanted any more
  sink.put(kLeaveSequence);
  if (term.resized) {
    sendresize(term.origcols, term.origrows);
    term.resized = false;
  }
  sink.flush();
  tcsetattr(1, TCSANOW, &term.saved);
  term.active = false;
  term.mousemode = 0;
  term.inputfd = -1;
  scr.shown = scr.wanted = nullptr;
}

bool active() { return term.active; }
int columns() { return term.cols; }
int rows() { return term.rows; }
termscreen &screen() { return scr; }
int inputfd() { return term.inputfd; }

void present() {
  if (!term.active) return;
  scr.update(sink);
  sink.flush();
}

void send(const char *text) {
  if (!term.active) return;
  scr.update(sink);
  sink.put(text);
  sink.flush();
}

void setmousemode(int mode) {
  if (!term.active || mode == term.mousemode) return;
  scr.update(sink);
  if (term.mousemode) {
    sink.put("\033[?");
    sink.putnumber(static_cast<unsigned>(term.mousemode));
    sink.put('l');
  }
  if (mode) {
    sink.put("\033[?");
    sink.putnumber(static_cast<unsigned>(mode));
    sink.put("h\033[?1006h");
  } else {
    sink.put("\033[?1006l");
  }
  sink.flush();
  term.mousemode = mode;
}

int mousemode() { return term.mousemode; }

}  // namespace ty::detail::terminal
