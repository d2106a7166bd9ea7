// The save driver: every flush writes the picture as documents in a save format.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "save/internal.h"
#include "drivers/noop.h"
#include "tylib.h"

namespace {

constexpr int kAttrs = 5;

// What one flush needs while it writes its documents.
struct Flush {
  const ty_context *c;
  const ty_savetarget *target;
  const ty_format *format;
  FILE *out;
  int current;                // attribute of the open run, -1 for none
  const char *replace[256];   // replacement text per character code, or null
  bool plainformat[kAttrs];   // charformat is exactly "%s"
};

// Cells hold any byte; the format has strings for attributes 0 to 4 only.
int knownattr(int attr) {
  if (attr >= TY_NORMAL && attr <= TY_REVERSE) return attr;
  return attr == TY_SPECIAL ? TY_REVERSE : TY_NORMAL;
}

void endrun(Flush &f) {
  if (f.current < 0) return;
  std::fputs(f.format->attrend[f.current], f.out);
  f.current = -1;
}

void writecell(Flush &f, int attr, unsigned char ch) {
  const ty_format *fmt = f.format;
  attr = knownattr(attr);
  if ((fmt->flags & TY_PLAINSPACES) && ch == ' ' && attr != TY_REVERSE) attr = TY_NORMAL;
  if (attr != f.current) {
    endrun(f);
    f.current = attr;
    std::fputs(fmt->attrbegin[attr], f.out);
  }
  char single[2] = {static_cast<char>(ch), '\0'};
  const char *text = f.replace[ch] ? f.replace[ch] : single;
  if (f.plainformat[attr])
    std::fputs(text, f.out);
  else
    std::fprintf(f.out, fmt->charformat[attr], text, text, text, text);
}

// Writes one document of w x h cells from (x0, y0); cells beyond the picture
// are normal spaces. False when there is no stream to write to.
bool writedocument(Flush &f, long long x0, long long y0, long long w, long long h,
                   int column, int row) {
  const ty_format *fmt = f.format;
  bool opened = false;
  f.out = f.target->file;
  if (f.target->filename) {
    char name[ty::detail::kSaveNameMax + 1];
    ty::detail::savename(name, f.target->filename, fmt, column, row);
    f.out = std::fopen(name, "w");
    opened = true;
  }
  if (!f.out) return false;

  const long long width = f.c->params.width;
  const long long height = f.c->params.height;
  std::fputs(fmt->head, f.out);
  f.current = -1;
  for (long long y = y0; y < y0 + h; y++) {
    for (long long x = x0; x < x0 + w; x++) {
      if (x < width && y < height) {
        long long pos = y * width + x;
        writecell(f, f.c->attrbuffer[pos], f.c->textbuffer[pos]);
      } else {
        writecell(f, TY_NORMAL, ' ');
      }
    }
    endrun(f);
    std::fputs(fmt->newline, f.out);
  }
  std::fputs(fmt->tail, f.out);
  std::fflush(f.out);
  if (opened) std::fclose(f.out);
  f.out = nullptr;
  return true;
}

void saveflush(ty_context *c) {
  Flush f{};
  f.c = c;
  f.target = static_cast<const ty_savetarget *>(c->displaydata);
  f.format = f.target->format;
  const ty_format *fmt = f.format;
  for (const ty_replacement *r = fmt->replacements; r && r->source && r->replacement; r++)
    f.replace[static_cast<unsigned char>(r->source[0])] = r->replacement;
  for (int a = 0; a < kAttrs; a++) f.plainformat[a] = std::strcmp(fmt->charformat[a], "%s") == 0;

  const long long width = c->params.width;
  const long long height = c->params.height;
  if (!(fmt->flags & TY_PAGED)) {
    writedocument(f, 0, 0, width, height, 0, 0);
    return;
  }
  // init refused page sizes below 1, so both divisions are safe.
  const long long pw = fmt->pagewidth;
  const long long ph = fmt->pageheight;
  const long long columns = (pw + width - 1) / pw;
  const long long rows = (ph + height - 1) / ph;
  for (long long col = 0; col < columns; col++)
    for (long long row = 0; row < rows; row++)
      if (!writedocument(f, pw * col, ph * row, pw, ph, static_cast<int>(col),
                         static_cast<int>(row)))
        return;
}

int saveinit(ty_displayparams *params, void *driverdata, ty_displayparams *reported,
             void **displaydata) {
  const auto *target = static_cast<const ty_savetarget *>(driverdata);
  if (!target || !target->format) return 0;
  const ty_format *fmt = target->format;
  if ((fmt->flags & TY_PAGED) && (fmt->pagewidth < 1 || fmt->pageheight < 1)) return 0;
  auto *copy = static_cast<ty_savetarget *>(std::malloc(sizeof(ty_savetarget)));
  if (!copy) return 0;
  *copy = *target;
  *displaydata = copy;

  *reported = ty_displayparams{};
  if (!params || !params->font) reported->font = fmt->font;
  reported->width = fmt->width;
  reported->height = fmt->height;
  reported->supported = fmt->supported;
  return 1;
}

}  // namespace

const ty_driver save_d = {"save",
                          "Special driver for saving to files",
                          saveinit,
                          ty::detail::noopcontext,  // uninit
                          ty::detail::noopgetsize,
                          nullptr,  // setattr
                          nullptr,  // print
                          ty::detail::noopgotoxy,
                          saveflush,
                          nullptr};  // cursormode
