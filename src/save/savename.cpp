// The file name template of the save driver (%e, %c, %x, %y and %%), also
// offered to programs as ty_savename.
#include <cstdio>
#include <cstring>

#include "save/internal.h"

namespace {

// Appends `text` while room is left, and notes when it ran out.
struct Name {
  // Not owned; it needs kSaveNameMax + 1 bytes, because add stops at kSaveNameMax and savename
  // still writes the terminator.
  char *buf;
  std::size_t len = 0;
  bool full = false;
  void add(char ch) {
    if (len < ty::detail::kSaveNameMax)
      buf[len++] = ch;
    else
      full = true;
  }
  void add(const char *text) {
    while (*text) add(*text++);
  }
};

}  // namespace

namespace ty::detail {

bool savename(char *name, const char *templ, const ty_format *format, int column, int row) {
  Name out{name};
  const bool paged = (format->flags & TY_PAGED) != 0;
  char number[32];
  for (const char *p = templ; *p; p++) {
    // A '%' that ends the template is copied as it is, which also keeps the extra p++ below from
    // stepping over the terminator.
    if (*p != '%' || !p[1]) {
      out.add(*p);
      continue;
    }
    switch (p[1]) {
      case 'e':
        out.add(format->extension);
        break;
      case 'c':
        // For column 2 and row 0, "pic%c" becomes "pic_2_0" in a paged format and "pic" in any
        // other.
        if (paged) {
          std::snprintf(number, sizeof number, "_%i_%i", column, row);
          out.add(number);
        }
        break;
      case 'x':
      case 'y':
        if (paged) {
          std::snprintf(number, sizeof number, "%i", p[1] == 'x' ? column : row);
          out.add(number);
        }
        break;
      case '%':
        break;
      default:
        out.add(p[0]);
        out.add(p[1]);
        break;
    }
    p++;
  }
  // A name that ran out of room is emptied, not left cut short.
  if (out.full) out.len = 0;
  name[out.len] = '\0';
  return !out.full;
}

}  // namespace ty::detail

int ty_savename(char *name, size_t size, const char *templ, const ty_format *format, int column,
                int row) {
  if (!name || size == 0) return 0;
  // Every failure from here on leaves the caller an empty string.
  name[0] = '\0';
  if (!templ || !format) return 0;
  char built[ty::detail::kSaveNameMax + 1];
  if (!ty::detail::savename(built, templ, format, column, row)) return 0;
  const std::size_t n = std::strlen(built);
  // n leaves out the terminator, so a name of 7 characters needs a size of at least 8.
  if (n >= size) return 0;
  std::memcpy(name, built, n + 1);
  return 1;
}
