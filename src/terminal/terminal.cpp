// The terminal of standard output in full-screen mode, and its restoration
// on leave, at exit, on suspend and from signal handlers.
#include "terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/signals.h"
#include "text/writeall.h"

namespace ty::detail::terminal {
namespace {

// Everything of the one terminal: modes, sizes, buffers, control strings
// (copied, so signal handlers can send them) and the flags signals set.
struct state {
  bool active = false;
  bool atexitset = false;
  termios saved{}, raw{};
  int cols = 0, rows = 0;
  int origcols = 0, origrows = 0;  // terminal size before a resize request
  bool resizerequested = false;
  int mousemode = 0;
  int inputfd = -1;
  // Buffers grow as needed and are kept, so leave() never frees.
  cell *shown = nullptr, *wanted = nullptr;
  std::size_t cells = 0;
  char *out = nullptr;
  std::size_t outsize = 0;
  char smcup[64] = {}, rmcup[64] = {}, civis[32] = {}, cnorm[32] = {};
  // How the screen looks.
  const sgrpalette *palette = &consolepalette;
  int blank = 0x07;
  const utf8glyph *glyphs = cp437glyphs.data();
  char blanksgr[64] = {};  // SGR that sets the blank colour
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t repaint = 0;
  volatile sig_atomic_t resized = 0;
  bool saidwhy = false;
};

state term;
termscreen scr;
outsink sink;
inputdecoder input;

constexpr char kMouseOff[] = "\033[?1003l\033[?1002l\033[?1000l\033[?1006l";

// Signals whose handlers touch the terminal's state; blocked while the
// program changes it, so a handler never sees half a frame.
class jobsignalsblocked {
 public:
  jobsignalsblocked() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    sigaddset(&s, SIGCONT);
    sigaddset(&s, SIGWINCH);
    sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~jobsignalsblocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  jobsignalsblocked(const jobsignalsblocked &) = delete;
  jobsignalsblocked &operator=(const jobsignalsblocked &) = delete;

 private:
  sigset_t old_;
};

void sendnow(const char *text) { writeall(1, text, std::strlen(text)); }

void sleepms(int ms) {
  timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

long nowms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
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
      term.resizerequested = true;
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

// The SGR sequence of the blank colour, as the screen would send it.
void makeblanksgr() {
  const sgrpalette &p = *term.palette;
  const sgrpart &f = p.fgtext[p.fg[term.blank]], &b = p.bgtext[p.bg[term.blank]];
  std::snprintf(term.blanksgr, sizeof term.blanksgr, "\033[%.*s;%.*sm", f.length, f.text, b.length,
                b.text);
}

void copycaps(const termcaps &caps) {
  std::memcpy(term.smcup, caps.smcup, sizeof term.smcup);
  std::memcpy(term.rmcup, caps.rmcup, sizeof term.rmcup);
  std::memcpy(term.civis, caps.civis, sizeof term.civis);
  std::memcpy(term.cnorm, caps.cnorm, sizeof term.cnorm);
  scr.hidecursor = term.civis[0] ? term.civis : "\033[?25l";
  scr.showcursor = term.cnorm[0] ? term.cnorm : "\033[?25h";
  input.reset();
  for (int i = 0; i < caps.keycount; ++i) input.addsequence(caps.keys[i].bytes, caps.keys[i].code);
}

void sendmousemode(int mode) {
  char text[32];
  std::snprintf(text, sizeof text, "\033[?%dh\033[?1006h", mode);
  sendnow(text);
}

// Sends the whole shadow screen again after a resume.
void repaintifdue() {
  if (!term.repaint || !term.active) return;
  term.repaint = 0;
  scr.assumeblank(term.blank);
  scr.cursorshown = true;  // the cursor came back visible with the shell
}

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

void setlook(const sgrpalette *palette, int blankindex, const utf8glyph *glyphs) {
  term.palette = palette ? palette : &consolepalette;
  term.blank = blankindex;
  term.glyphs = glyphs ? glyphs : cp437glyphs.data();
}

bool enter(int cols, int rows, bool mayresize) {
  if (cols < 1 || rows < 1) return false;
  int tc, tr;
  if (!size(&tc, &tr, nullptr, nullptr)) return false;
  const termcaps &caps = terminalcaps();
  if (!caps.usable) return false;
  jobsignalsblocked blocked;
  std::fflush(stdout);  // what the program printed before belongs to the line terminal
  sink.fd = 1;
  if (!reserve(cols, rows)) return false;
  sink.data = term.out;  // the buffer may have moved
  sink.capacity = term.outsize;
  sink.length = 0;
  bool toolarge = cols > tc || rows > tr;
  if (toolarge && !mayresize) return false;
  bool wasactive = term.active;
  if (term.active) {
    // A new size on a terminal already in full-screen mode.
    if (toolarge && !resizeto(cols, rows, tc, tr)) return false;
  } else {
    termios saved;
    if (tcgetattr(1, &saved) != 0) return false;
    if (toolarge && !resizeto(cols, rows, tc, tr)) return false;
    termios raw = saved;
    // Bytes as typed (Enter is 13, Ctrl-S and Ctrl-Q arrive), no echo, no
    // line editing; Ctrl-C still raises SIGINT, Ctrl-Z SIGTSTP.
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(1, TCSANOW, &raw) != 0) {
      if (term.resizerequested) sendresize(term.origcols, term.origrows);
      term.resizerequested = false;
      return false;
    }
    copycaps(caps);
    term.saved = saved;
    term.raw = raw;
    term.active = true;
    term.suspended = 0;
    term.repaint = 0;
    term.resized = 0;
    if (!term.atexitset) term.atexitset = std::atexit(atexitleave) == 0;
  }
  term.cols = cols;
  term.rows = rows;
  term.inputfd = isatty(0) ? 0 : -1;
  size(&tc, &tr, nullptr, nullptr);  // the width after a resize
  makeblanksgr();
  if (!wasactive) sink.put(term.smcup);
  sink.put("\033[0m");
  sink.put(term.blanksgr);
  sink.put("\033[2J");
  scr.palette = term.palette;
  scr.glyphs = term.glyphs;
  scr.attach(term.shown, term.wanted, cols, rows, tc);
  for (int i = 0; i < cols * rows; ++i) scr.shown[i] = scr.wanted[i] = makecell(' ', static_cast<unsigned char>(term.blank));
  scr.assumecolour(term.blank);
  scr.cursorshown = true;
  scr.cursorwanted = true;
  sink.flush();
  return true;
}

void leave() {
  if (!term.active) return;
  sink.length = 0;  // whatever was pending is not wanted any more
  if (!term.suspended) {
    if (term.mousemode) sink.put(kMouseOff);
    sink.put("\033[0m");
    // The cursor is shown after the main screen is back, in case the terminal
    // restores the cursor of the moment the alternate screen was entered.
    sink.put(term.rmcup[0] ? term.rmcup : "\033[2J\033[H");
    sink.put(term.cnorm[0] ? term.cnorm : "\033[?25h");
    if (term.resizerequested) {
      sendresize(term.origcols, term.origrows);
      term.resizerequested = false;
    }
    sink.flush();
    tcsetattr(1, TCSANOW, &term.saved);
  }
  term.active = false;
  term.suspended = 0;
  term.mousemode = 0;
  term.inputfd = -1;
  scr.shown = scr.wanted = nullptr;
}

bool active() { return term.active; }
int columns() { return term.cols; }
int rows() { return term.rows; }
termscreen &screen() { return scr; }
int inputfd() { return term.inputfd; }
inputdecoder &decoder() { return input; }

void present() {
  if (!term.active || term.suspended) return;
  jobsignalsblocked blocked;
  repaintifdue();
  scr.update(sink);
  sink.flush();
}

int takewriteerror() {
  int e = sink.error;
  sink.error = 0;
  return e;
}

void pump() {
  int fd = term.inputfd;
  if (term.repaint) present();
  if (fd < 0) return;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) break;
    unsigned char bytes[4096];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0) {
      input.feed(bytes, static_cast<std::size_t>(n), nowms());
      continue;
    }
    // End of input or EIO: the terminal has gone away, and every later wait
    // for input would return at once. The program ends as on SIGHUP.
    if (n == 0 || errno == EIO) signals::hangup();
    break;  // interrupted, or nothing after all
  }
  input.expire(nowms());
}

void waitinput(int ms) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGWINCH);
  sigaddset(&block, SIGCONT);
  sigprocmask(SIG_BLOCK, &block, &old);
  // Checked with the signals held back, then waited for with them let in,
  // so a signal between the check and the wait still ends the wait.
  if (!term.resized && !term.repaint) {
    long expiry = input.expiresin(nowms());
    if (expiry >= 0 && (ms < 0 || expiry < ms)) ms = static_cast<int>(expiry);
    pollfd p = {term.inputfd, POLLIN, 0};
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    ppoll(&p, term.inputfd >= 0 ? 1 : 0, ms < 0 ? nullptr : &t, &old);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void setmousemode(int mode) {
  if (!term.active || mode == term.mousemode) return;
  jobsignalsblocked blocked;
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

void suspend() {
  if (!term.active || term.suspended) return;
  term.suspended = 1;
  if (term.mousemode) sendnow(kMouseOff);
  sendnow("\033[0m");
  sendnow(term.rmcup[0] ? term.rmcup : "\033[2J\033[H");
  sendnow(term.cnorm[0] ? term.cnorm : "\033[?25h");
  tcsetattr(1, TCSANOW, &term.saved);
}

void resume() {
  if (!term.active) return;
  term.suspended = 0;
  tcsetattr(1, TCSANOW, &term.raw);
  sendnow(term.smcup);
  sendnow("\033[0m");
  sendnow(term.blanksgr);
  sendnow("\033[2J");
  if (term.mousemode) sendmousemode(term.mousemode);
  term.repaint = 1;
}

bool suspended() { return term.suspended != 0; }

void noteresized() { term.resized = 1; }

bool takeresized() {
  if (!term.resized) return false;
  term.resized = 0;
  return true;
}

void explainfallback() {
  if (term.saidwhy || !isatty(1)) return;
  const termcaps &caps = terminalcaps();
  if (caps.usable) return;
  term.saidwhy = true;
  std::fflush(stdout);
  std::fprintf(stderr, "tylib: %s; printing pages instead\n", caps.reason);
}

}  // namespace ty::detail::terminal
