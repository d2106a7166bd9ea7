// The one-line editor: a field on the display, edited key by key.
#include <cstdlib>
#include <cstring>

#include "tylib.h"

namespace {

// The visible line is assembled here; a field is never wider than it holds.
constexpr int kLineBuffer = 1000;
constexpr int kMaxField = kLineBuffer - 1;

int boundwidth(int width) {
  if (width < 1) return 1;
  return width > kMaxField ? kMaxField : width;
}

// Keeps the field off the last column and row, so the column right of its
// last character (where the cursor may stand) lies on the display.
void placefield(const ty_context *c, int &x, int &y, int &width) {
  int w = c->params.width;
  int h = c->params.height;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x >= w - 1) x = w - 2;
  if (y >= h - 1) y = h - 2;
  // Displays one cell wide or high leave no room; stay on the display.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (width >= w - x) width = w - 1 - x;  // x + width could overflow
  width = boundwidth(width);
}

int textlength(const ty_editline *e) { return static_cast<int>(std::strlen(e->text)); }

// The caller may have set the cursor anywhere, or shortened the text: keep it
// inside the text, a negative value at its start.
void clampcursor(ty_editline *e, int len) {
  if (e->cursor > len) e->cursor = len;
  if (e->cursor < 0) e->cursor = 0;
}

void redraw(ty_editline *e) {
  e->size = boundwidth(e->size);  // the record is the caller's to change
  int len = textlength(e);
  clampcursor(e, len);
  if (e->printpos > e->cursor) e->printpos = e->cursor;
  if (e->cursor >= e->printpos + e->size) e->printpos = e->cursor - e->size;
  if (e->printpos < 0) e->printpos = 0;

  char line[kLineBuffer];
  int i = 0;
  for (; i < e->size && e->printpos + i < len; i++) line[i] = e->text[e->printpos + i];
  for (; i < e->size; i++) line[i] = ' ';
  line[i] = '\0';
  ty_puts(e->context, e->x, e->y, e->clearflag ? TY_REVERSE : TY_SPECIAL, line);
  ty_gotoxy(e->context, e->x + e->cursor - e->printpos, e->y);
}

void insertchar(ty_editline *e, char ch) {
  if (e->clearflag) {
    e->text[0] = '\0';
    e->cursor = 0;
  }
  e->clearflag = 0;
  int len = textlength(e);
  clampcursor(e, len);
  if (len >= e->maxsize - 1) return;
  std::memmove(e->text + e->cursor + 1, e->text + e->cursor, len - e->cursor + 1);
  e->text[e->cursor++] = ch;
}

void deletebefore(ty_editline *e) {
  e->clearflag = 0;
  int len = textlength(e);
  clampcursor(e, len);
  if (e->cursor <= 0) return;
  e->cursor--;
  std::memmove(e->text + e->cursor, e->text + e->cursor + 1, len - e->cursor);
}

}  // namespace

ty_editline *ty_createedit(ty_context *c, int x, int y, int width, char *text,
                           int maxsize) {
  auto *e = static_cast<ty_editline *>(std::malloc(sizeof(ty_editline)));
  if (!e) return nullptr;
  placefield(c, x, y, width);
  e->maxsize = maxsize;
  e->text = text;
  e->cursor = static_cast<int>(std::strlen(text));
  e->clearflag = 1;
  e->printpos = 0;
  e->x = x;
  e->y = y;
  e->size = width;
  e->context = c;
  redraw(e);
  return e;
}

void ty_editkey(ty_editline *e, int key) {
  bool handled = true;
  if (key >= 32 && key <= 126) {
    insertchar(e, static_cast<char>(key));
  } else if (key == TY_BACKSPACE) {
    deletebefore(e);
  } else if (key == TY_LEFT) {
    // The arrows move first; the redraw takes a cursor outside the text back.
    if (e->cursor > 0) e->cursor--;
    e->clearflag = 0;
  } else if (key == TY_RIGHT) {
    if (e->cursor < textlength(e)) e->cursor++;
    e->clearflag = 0;
  } else {
    handled = false;
  }
  if (handled) redraw(e);
  ty_flush(e->context);
}

void ty_edit(ty_context *c, int x, int y, int width, char *text, int maxsize) {
  // Without a keyboard every read reports TY_UNKNOWN and Enter never comes.
  if (!c->keyboard) return;
  ty_showcursor(c);
  ty_editline *e = ty_createedit(c, x, y, width, text, maxsize);
  if (e) {
    ty_flush(c);
    for (;;) {
      int key = ty_getkey(c, 1);
      if (key == 13 || key == 10) break;
      ty_editkey(e, key);
    }
    std::free(e);
  }
  ty_hidecursor(c);
}
