// Text output into the buffers, and the text cursor.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "tylib.h"

namespace {
// Writes characters and attributes into the context's buffers and leaves showing them to ty_flush,
// while cursor calls go straight to the display driver. cursorhide is a nesting count: while it is
// negative the cursor is hidden and moves are ignored.
constexpr int kMaxPuts = 10000;
constexpr int kPrintfBuffer = 1028;
}  // namespace

void ty_puts(ty_context *c, int x, int y, int attr, const char *text) {
  int w = c->params.width;
  int h = c->params.height;
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  for (int i = 0; i < kMaxPuts && text[i]; i++) {
    size_t pos = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
    c->textbuffer[pos] = static_cast<unsigned char>(text[i]);
    c->attrbuffer[pos] = static_cast<unsigned char>(attr);
    // Text wraps at the right edge and ends at the bottom: on 80 by 25, a start at 78, 24 leaves
    // room for two characters.
    if (++x == w) {
      x = 0;
      if (++y == h) return;
    }
  }
}

int ty_printf(ty_context *c, int x, int y, int attr, const char *format, ...) {
  char buffer[kPrintfBuffer];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  if (n < 0) return n;
  // Longer text is cut to the buffer; report what was written.
  if (n > kPrintfBuffer - 1) n = kPrintfBuffer - 1;
  ty_puts(c, x, y, attr, buffer);
  return n;
}

void ty_gotoxy(ty_context *c, int x, int y) {
  if (c->cursorhide < 0) return;
  if (x >= c->params.width) x = c->params.width - 1;
  if (y >= c->params.height) y = c->params.height - 1;
  // Checked after the upper limits, so with a width of 0 an x of 5 becomes -1 and then 0.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  c->display->gotoxy(c, x, y);
  c->cursorx = x;
  c->cursory = y;
}

void ty_hidecursor(ty_context *c) {
  if (c->cursorhide-- == 0 && c->display->cursormode) c->display->cursormode(c, 0);
}

void ty_showcursor(ty_context *c) {
  if (c->cursorhide++ == -1 && c->display->cursormode) c->display->cursormode(c, 1);
  // Returns early while the count is still negative; after the last nested show it puts the cursor
  // back at the stored position.
  ty_gotoxy(c, c->cursorx, c->cursory);
}
