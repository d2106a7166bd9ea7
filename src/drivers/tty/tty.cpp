// The terminal display driver: the terminal's own size, greys that follow
// the render model, cells in their own colours, the text cursor, resizes,
// and the terminal given back on close, on signals and on suspend.
#include <cstdlib>
#include <cstring>

#include "core/driverseam.h"
#include "drivers/tty/colours.h"
#include "drivers/tty/greys.h"
#include "terminal/signals.h"
#include "terminal/terminal.h"
#include "tylib.h"

namespace {

using namespace ty::detail;

constexpr int kSupported = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK | TY_REVERSE_MASK |
                           TY_EXTENDED | TY_EIGHT | TY_GREYS;

// The one terminal display of the process.
struct ttystate {
  int askwidth = 0, askheight = 0;  // the caller's size, 0: the terminal's
  int maxwidth = 0, maxheight = 0;
  int termcols = 0, termrows = 0;   // terminal size the screen was set up for
  colourdepth depth = colourdepth::sixteen;
  double dimmul = 0, boldmul = 0;   // the palette is built for these
  sgrpalette palette{};
  bool utf8 = false;
  // Colour cells: the screen's pairs (kept while the driver is open), and the
  // mode the screen shows (colours, as palette indexes).
  colourpair *shownpairs = nullptr, *wantedpairs = nullptr;
  std::size_t paircells = 0;
  bool colour = false, indexed = false;
};
ttystate tty;

// The colour bits of a terminal with this depth: 24-bit colour, else the 256
// colours' palette; none with 16 colours. Quadrants in UTF-8.
int colourbits(colourdepth depth, bool utf8) {
  if (depth == colourdepth::sixteen) return 0;
  return TY_COLOURS | (depth == colourdepth::ramp256 ? TY_PALETTE256 : 0) | (utf8 ? TY_QUADRANTS : 0);
}

// Room for the pairs of `cells` cells; false when memory ran out.
bool reservepairs(std::size_t cells) {
  if (cells <= tty.paircells) return true;
  void *a = std::realloc(tty.shownpairs, cells * sizeof(colourpair));
  if (a) tty.shownpairs = static_cast<colourpair *>(a);
  void *b = a ? std::realloc(tty.wantedpairs, cells * sizeof(colourpair)) : nullptr;
  if (b) tty.wantedpairs = static_cast<colourpair *>(b);
  if (!a || !b) return false;
  tty.paircells = cells;
  return true;
}

void freepairs() {
  std::free(tty.shownpairs);
  std::free(tty.wantedpairs);
  tty.shownpairs = tty.wantedpairs = nullptr;
  tty.paircells = 0;
  tty.colour = tty.indexed = false;
}

// The size to use on a terminal of cols x rows: the caller's, clamped.
void fit(int cols, int rows, int *width, int *height) {
  int w = tty.askwidth ? tty.askwidth : cols;
  int h = tty.askheight ? tty.askheight : rows;
  if (tty.maxwidth && w > tty.maxwidth) w = tty.maxwidth;
  if (tty.maxheight && h > tty.maxheight) h = tty.maxheight;
  *width = w < cols ? w : cols;
  *height = h < rows ? h : rows;
}

void setpalette(double dimmul, double boldmul) {
  buildgreys(tty.palette, tty.depth, dimmul, boldmul);
  tty.dimmul = dimmul;
  tty.boldmul = boldmul;
}

int ttyinit(ty_displayparams *params, void *, ty_displayparams *reported, void **) {
  bool utf8 = utf8locale();
  *reported = ty_displayparams{};
  reported->supported = utf8 ? kSupported : kSupported & ~(TY_EXTENDED | TY_EIGHT);
  int cols, rows;
  if (!terminal::size(&cols, &rows, nullptr, nullptr)) return 0;
  const termcaps &caps = terminalcaps();
  if (!caps.usable) return 0;

  tty.askwidth = params->width > 0 ? params->width : 0;
  tty.askheight = params->height > 0 ? params->height : 0;
  tty.maxwidth = params->maxwidth;
  tty.maxheight = params->maxheight;
  int width, height;
  fit(cols, rows, &width, &height);
  tty.depth = depthof(caps.colours, caps.rgb);
  reported->supported |= colourbits(tty.depth, utf8);
  tty.utf8 = utf8;
  tty.colour = tty.indexed = false;
  setpalette(params->dimmul != 0.0 ? params->dimmul : kDefaultDimmul,
             params->boldmul != 0.0 ? params->boldmul : kDefaultBoldmul);
  terminal::setlook(&tty.palette, TY_NORMAL, utf8 ? cp437glyphs.data() : asciiglyphs.data());
  if (!terminal::enter(width, height, false)) return 0;
  tty.termcols = cols;
  tty.termrows = rows;
  // A size asked for beyond the terminal is the terminal's, so that the
  // context takes the clamped size.
  if (params->width > width) params->width = width;
  if (params->height > height) params->height = height;
  signals::install(terminal::leave, true);
  return 1;
}

void ttyuninit(ty_context *) {
  terminal::leave();
  signals::uninstall();
  terminal::screen().shownpair = terminal::screen().wantedpair = nullptr;
  freepairs();
}

void ttygetsize(ty_context *c, int *width, int *height) {
  int cols, rows;
  if (!terminal::size(&cols, &rows, nullptr, nullptr)) {
    *width = c->params.width > 0 ? c->params.width : terminal::columns();
    *height = c->params.height > 0 ? c->params.height : terminal::rows();
    return;
  }
  fit(cols, rows, width, height);
}

void ttygotoxy(ty_context *c, int x, int y) {
  termscreen &s = terminal::screen();
  s.cursorrow = y;
  s.cursorcol = x;
  if (s.cursorwanted) terminal::present();
  recorddisplayerror(c, terminal::takewriteerror());
}

void ttycursormode(ty_context *c, int visible) {
  terminal::screen().cursorwanted = visible != 0;
  terminal::present();
  recorddisplayerror(c, terminal::takewriteerror());
}

// Sets the screen up again when the terminal or the context changed size,
// or the cells leave colour mode or change its kind (blank, so everything is
// sent), then puts the context's cells in it as they are: the attribute is
// the colour index, and coloured cells take their colours along.
void ttyflush(ty_context *c) {
  if (!terminal::active()) return;
  bool relook = c->params.dimmul != tty.dimmul || c->params.boldmul != tty.boldmul;
  if (relook) setpalette(c->params.dimmul, c->params.boldmul);
  int cols = tty.termcols, rows = tty.termrows;
  terminal::size(&cols, &rows, nullptr, nullptr);
  int width = c->params.width < cols ? c->params.width : cols;
  int height = c->params.height < rows ? c->params.height : rows;
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  const unsigned char *colours = c->params.supported & TY_COLOURS ? ty_cellcolours(c) : nullptr;
  const bool indexed = colours && (c->params.supported & TY_PALETTE256);
  if (relook || cols != tty.termcols || rows != tty.termrows || width != terminal::columns() ||
      height != terminal::rows() || (tty.colour && (!colours || indexed != tty.indexed))) {
    bool cursor = terminal::screen().cursorwanted;
    if (!terminal::enter(width, height, false)) return;
    terminal::screen().cursorwanted = cursor;
    tty.termcols = cols;
    tty.termrows = rows;
    tty.colour = false;  // set up again without the pairs
  }
  termscreen &s = terminal::screen();
  // The pairs are reallocated only while the screen holds none; without room
  // for them the cells are drawn from the palette.
  if (colours && !tty.colour && reservepairs(cells)) {
    s.attachcolours(tty.shownpairs, tty.wantedpairs, indexed, tty.utf8 ? quadrantglyphs.data() : nullptr);
    tty.colour = true;
    tty.indexed = indexed;
  }
  const bool colour = tty.colour;
  const unsigned char *text = c->textbuffer;
  const unsigned char *attr = c->attrbuffer;
  for (int y = 0; y < height; ++y) {
    // The whole block at once where the rows are as wide as the context's.
    const std::size_t to = static_cast<std::size_t>(y) * width;
    const std::size_t from = static_cast<std::size_t>(y) * c->params.width;
    const std::size_t count = width == c->params.width ? cells : static_cast<std::size_t>(width);
    if (colour)
      makecolourcells(s.wanted + to, s.wantedpair + to, text + from, attr + from, colours + 6 * from,
                      count, indexed);
    else
      makecells(s.wanted + to, text + from, attr + from, count);
    if (width == c->params.width) break;
  }
  s.cursorrow = c->cursory;
  s.cursorcol = c->cursorx;
  terminal::present();
  recorddisplayerror(c, terminal::takewriteerror());
}

}  // namespace

const ty_driver tty_d = {
    .shortname = "tty",
    .name = "Terminal driver",
    .init = ttyinit,
    .uninit = ttyuninit,
    .getsize = ttygetsize,
    .setattr = nullptr,
    .print = nullptr,
    .gotoxy = ttygotoxy,
    .flush = ttyflush,
    .cursormode = ttycursormode,
};
