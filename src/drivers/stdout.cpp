// Display drivers that print each flushed picture as a page of plain text.
#include <cstdio>

#include "core/driverseam.h"
#include "drivers/noop.h"
#include "drivers/pagebuffer.h"
#include "text/cp437.h"
#include "tylib.h"

namespace {

constexpr ty_displayparams kStreamParams = {
    nullptr, TY_NORMAL_MASK | TY_EXTENDED | TY_EIGHT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0};

int streaminit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = kStreamParams;
  return 1;
}

// Every row plus a line feed, then form feed and line feed, built in one
// block and written with one write(2) (a line-buffered terminal would
// otherwise get one write per row). Bytes outside printable ASCII are written
// as their glyphs, so the picture cannot send control sequences.
void writepage(ty_context *c, std::FILE *f) {
  ty::detail::PageBuffer out(f, true);
  const int w = c->params.width;
  const unsigned char *row = c->textbuffer;
  const std::size_t most = 3 * static_cast<std::size_t>(w) + 1;  // every glyph 3 bytes
  for (int y = 0; y < c->params.height; ++y, row += w) {
    if (most > ty::detail::PageBuffer::kSize) {
      for (int x = 0; x < w; ++x) out.putglyph(row[x]);
      out.put('\n');
      continue;
    }
    // The position in a local, so the loop keeps it in a register.
    char *dst = out.room(most);
    for (int x = 0; x < w; ++x) {
      const unsigned char ch = row[x];
      if (ch >= 32 && ch < 127) {
        *dst++ = static_cast<char>(ch);
      } else {
        const ty::detail::utf8glyph &g = ty::detail::cp437glyphs[ch];
        for (int i = 0; i < g.length; ++i) *dst++ = g.bytes[i];
      }
    }
    *dst++ = '\n';
    out.commit(dst);
  }
  out.put("\f\n", 2);
  ty::detail::recorddisplayerror(c, out.finish());
}

void stdoutflush(ty_context *c) { writepage(c, stdout); }
void stderrflush(ty_context *c) { writepage(c, stderr); }

}  // namespace

const ty_driver stdout_d = {"stdout",
                            "Standard output driver",
                            streaminit,
                            ty::detail::noopcontext,  // uninit
                            ty::detail::noopgetsize,
                            nullptr,  // setattr
                            nullptr,  // print
                            ty::detail::noopgotoxy,
                            stdoutflush,
                            nullptr};  // cursormode

const ty_driver stderr_d = {"stderr",
                            "Standard error driver",
                            streaminit,
                            ty::detail::noopcontext,  // uninit
                            ty::detail::noopgetsize,
                            nullptr,  // setattr
                            nullptr,  // print
                            ty::detail::noopgotoxy,
                            stderrflush,
                            nullptr};  // cursormode
