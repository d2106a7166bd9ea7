// The console display driver: a text mode of the chosen size, the picture
// written row by row in console colours, the console restored on close and
// by the signal handler breakfunc.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/os2/platform.h"
#include "tylib.h"

namespace {

using ty::detail::os2platform;
using ty::detail::viocursor;
using ty::detail::viomode;

constexpr ty_displayparams kVioParams = {
    nullptr,
    TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_REVERSE_MASK | TY_EXTENDED | TY_EIGHT,
    0, 0, 0, 0,
    80, 32,
    0, 0, 0, 0,
    0.0, 0.0};

// Colour byte per attribute: background in the high, foreground in the low nibble.
constexpr unsigned char kColours[] = {
    0x07,  // TY_NORMAL: light grey on black
    0x08,  // TY_DIM: dark grey on black
    0x0F,  // TY_BOLD: white on black
    0x47,  // TY_BOLDFONT: light grey on red
    0x70,  // TY_REVERSE: black on light grey
    0x1F,  // TY_SPECIAL: white on blue
};
constexpr unsigned char kBlank[2] = {' ', 0x07};

// The signals breakfunc is installed for (SIGKILL cannot be caught).
constexpr int kSignals[] = {SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGFPE,
                            SIGBUS, SIGSEGV, SIGSYS,  SIGPIPE, SIGALRM, SIGTERM};

// One console per process.
int chosenwidth = 80;
int chosenheight = 32;
viomode savedmode;
viocursor savedcursor;
viomode newmode;
unsigned char *rowbuffer;

unsigned char colour(unsigned char attr) {
  return attr < sizeof kColours ? kColours[attr] : 0x07;
}

// Prints the prompt with its default and reads one line (at most 255 bytes
// are kept; the rest of a longer line is read and dropped). A number in
// "%i" form (decimal, 0x hexadecimal, 0 octal, optional sign) is the answer;
// anything else keeps the default.
int ask(const char *prompt, int defaultvalue) {
  std::printf(prompt, defaultvalue);
  std::fflush(stdout);
  char line[256];
  if (!std::fgets(line, sizeof line, stdin)) return defaultvalue;
  if (!std::strchr(line, '\n')) {
    int ch;
    while ((ch = std::getchar()) != EOF && ch != '\n') {
    }
  }
  char *end;
  errno = 0;
  long value = std::strtol(line, &end, 0);
  if (end == line) return defaultvalue;
  if (value > INT_MAX || (errno == ERANGE && value > 0)) return INT_MAX;
  if (value < INT_MIN || (errno == ERANGE && value < 0)) return INT_MIN;
  return static_cast<int>(value);
}

void restore() {
  const auto &p = os2platform();
  p.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlank);
  p.setmode(&savedmode);
  p.setcursorpos(0, 0);
  p.setcursor(&savedcursor);
}

int vioinit(ty_displayparams *params, void *, ty_displayparams *reported, void **) {
  const auto &p = os2platform();
  *reported = kVioParams;

  // The mode is saved first: without a display there is nothing to ask the
  // sizes for, and init fails before any prompt.
  viomode saved{};
  saved.length = ty::detail::kViomodeLength;
  if (p.getmode(&saved) != 0) return 0;

  int width = params->width;
  if (width == 0) width = ask("Width?[%i]", params->recwidth ? params->recwidth : 80);
  int height = params->height;
  if (height == 0) height = ask("Height?[%i]", params->recheight ? params->recheight : 32);
  if (params->maxwidth && width > params->maxwidth) width = params->maxwidth;
  if (params->minwidth && width < params->minwidth) width = params->minwidth;
  if (params->maxheight && height > params->maxheight) height = params->maxheight;
  if (params->minheight && height < params->minheight) height = params->minheight;

  if (height == 28) params->font = &ty_font14;
  if (height == 43) params->font = &ty_font9;
  if (height == 50) params->font = &ty_font8;

  // A console mode has 16-bit sizes of at least one cell.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return 0;
  auto *buffer = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(width) * 2));
  if (!buffer) return 0;

  viocursor cursor{};
  p.getcursor(&cursor);

  viomode mode = saved;
  mode.type = 1;
  mode.colorbits = 4;
  mode.columns = static_cast<std::uint16_t>(width);
  mode.rows = static_cast<std::uint16_t>(height);
  mode.hres = width <= 131 ? 720 : 1056;
  mode.vres = 400;
  mode.formatid = 0;
  mode.attrcount = 1;
  if (p.setmode(&mode) != 0) {
    std::free(buffer);
    return 0;
  }

  savedmode = saved;
  savedcursor = cursor;
  newmode = mode;
  std::free(rowbuffer);
  rowbuffer = buffer;
  chosenwidth = width;
  chosenheight = height;

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = breakfunc;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int s : kSignals) sigaction(s, &action, nullptr);

  viocursor hidden = cursor;
  hidden.attribute = -1;
  p.setcursor(&hidden);
  p.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlank);
  return 1;
}

void viouninit(ty_context *) {
  restore();
  std::free(rowbuffer);
  rowbuffer = nullptr;
}

void viogetsize(ty_context *, int *width, int *height) {
  *width = chosenwidth;
  *height = chosenheight;
}

void viogotoxy(ty_context *, int x, int y) { os2platform().setcursorpos(y, x); }

// Rewrites the whole screen, row by row.
void vioflush(ty_context *c) {
  if (!rowbuffer) return;
  int width = c->params.width < chosenwidth ? c->params.width : chosenwidth;
  for (int y = 0; y < c->params.height; ++y) {
    const unsigned char *text = c->textbuffer + static_cast<std::size_t>(y) * c->params.width;
    const unsigned char *attr = c->attrbuffer + static_cast<std::size_t>(y) * c->params.width;
    for (int x = 0; x < width; ++x) {
      rowbuffer[2 * x] = text[x];
      rowbuffer[2 * x + 1] = colour(attr[x]);
    }
    os2platform().writecells(rowbuffer, width * 2, y, 0);
  }
}

// Messages of breakfunc by signal.
const char *message(int signal) {
  switch (signal) {
    case SIGINT: return "Interrupt (Ctrl-C)\n";
    case SIGQUIT: return "Quit\n";
    case SIGILL: return "Illegal instruction\n";
    case SIGFPE: return "Floating point\n";
    case SIGKILL: return "Kill process\n";
    case SIGBUS: return "Bus error\n";
    case SIGSEGV: return "Segmentation fault\n";
    case SIGTERM: return "Termination, process killed\n";
    default: return nullptr;
  }
}

}  // namespace

// Runs as a signal handler: only the console services (async-signal-safe by
// their contract), write(2) and _exit(2).
void breakfunc(int signal) {
  restore();
  if (const char *text = message(signal)) {
    std::size_t n = 0;
    while (text[n]) ++n;
    ssize_t ignored = ::write(2, text, n);
    (void)ignored;
  }
  _exit(99);
}

const ty_driver os2vio_d = {"os2",      "OS/2 VIO driver 0.1", vioinit,  viouninit,
                            viogetsize, nullptr,               nullptr,  viogotoxy,
                            vioflush,   nullptr};
