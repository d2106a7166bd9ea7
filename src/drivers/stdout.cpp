// Display drivers that print each flushed picture as a page of plain text.
#include <cstdio>

#include "drivers/noop.h"
#include "tylib.h"

namespace {

constexpr ty_displayparams kStreamParams = {
    nullptr, TY_NORMAL_MASK | TY_EXTENDED | TY_EIGHT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0};

int streaminit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = kStreamParams;
  return 1;
}

// Every row as it stands plus a line feed, then form feed and line feed.
void writepage(const ty_context *c, std::FILE *f) {
  const int w = c->params.width;
  const unsigned char *row = c->textbuffer;
  for (int y = 0; y < c->params.height; ++y, row += w) {
    std::fwrite(row, 1, static_cast<std::size_t>(w), f);
    std::fputc('\n', f);
  }
  std::fputs("\f\n", f);
  std::fflush(f);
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
