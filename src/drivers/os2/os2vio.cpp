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

#include "drivers/os2/colours.h"
#include "drivers/os2/platform.h"
#include "terminal/signals.h"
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

constexpr unsigned char kBlank[2] = {' ', 0x07};

// One console per process.
struct consolestate {
  int chosenwidth = 80;
  int chosenheight = 32;
  viomode savedmode{};
  viocursor savedcursor{};
  unsigned char *rowbuffer = nullptr;  // chosenwidth cells of character and colour
};
consolestate vio;

// Reads one line from descriptor 0 a byte at a time, so that nothing after
// the line is taken from the input; at most size - 1 bytes are kept, the
// rest of a longer line is read and dropped. False at end of input before
// any byte.
bool readline(char *line, std::size_t size) {
  std::size_t n = 0;
  bool any = false;
  for (;;) {
    char ch;
    ssize_t got = ::read(0, &ch, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (ch == '\n') break;
    if (n + 1 < size) line[n++] = ch;
  }
  line[n] = 0;
  return any;
}

// Prints the prompt with its default and reads one line (at most 255 bytes
// are kept). A number in "%i" form (decimal, 0x hexadecimal, 0 octal,
// optional sign) is the answer; anything else keeps the default.
int ask(const char *prompt, int defaultvalue) {
  std::printf(prompt, defaultvalue);
  std::fflush(stdout);
  char line[256];
  if (!readline(line, sizeof line)) return defaultvalue;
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
  p.setmode(&vio.savedmode);
  p.setcursorpos(0, 0);
  p.setcursor(&vio.savedcursor);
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

  vio.savedmode = saved;
  vio.savedcursor = cursor;
  std::free(vio.rowbuffer);
  vio.rowbuffer = buffer;
  vio.chosenwidth = width;
  vio.chosenheight = height;

  ty::detail::signals::install(restore, false);

  viocursor hidden = cursor;
  hidden.attribute = -1;
  p.setcursor(&hidden);
  p.scrollup(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, kBlank);
  return 1;
}

void viouninit(ty_context *) {
  restore();
  ty::detail::signals::uninstall();
  std::free(vio.rowbuffer);
  vio.rowbuffer = nullptr;
}

void viogetsize(ty_context *, int *width, int *height) {
  *width = vio.chosenwidth;
  *height = vio.chosenheight;
}

void viogotoxy(ty_context *, int x, int y) { os2platform().setcursorpos(y, x); }

// Rewrites the whole screen, row by row.
void vioflush(ty_context *c) {
  if (!vio.rowbuffer) return;
  int width = c->params.width < vio.chosenwidth ? c->params.width : vio.chosenwidth;
  for (int y = 0; y < c->params.height; ++y) {
    const unsigned char *text = c->textbuffer + static_cast<std::size_t>(y) * c->params.width;
    const unsigned char *attr = c->attrbuffer + static_cast<std::size_t>(y) * c->params.width;
    for (int x = 0; x < width; ++x) {
      vio.rowbuffer[2 * x] = text[x];
      vio.rowbuffer[2 * x + 1] = ty::detail::consolecolour(attr[x]);
    }
    os2platform().writecells(vio.rowbuffer, width * 2, y, 0);
  }
}

}  // namespace

const ty_driver os2vio_d = {
    .shortname = "os2",
    .name = "OS/2 VIO driver 0.1",
    .init = vioinit,
    .uninit = viouninit,
    .getsize = viogetsize,
    .setattr = nullptr,
    .print = nullptr,
    .gotoxy = viogotoxy,
    .flush = vioflush,
    .cursormode = nullptr,
};
