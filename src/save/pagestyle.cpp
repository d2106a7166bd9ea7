// The head of a page: the format's, and in the pure HTML format the face of
// the context's glyph model named in the page's style, so that a browser
// draws the picture in the font it was made for.
#include "save/pagestyle.h"

#include <cstdio>
#include <cstring>

namespace ty::detail {

namespace {

// The family with what could end a CSS string or an HTML attribute left out.
void plainfamily(const char *family, char *out, std::size_t size) {
  std::size_t n = 0;
  for (const char *p = family; *p && n + 1 < size; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        c == ' ' || c == '-' || c == '_' || c == '.')
      out[n++] = *p;
  }
  out[n] = 0;
}

}  // namespace

void puthead(PageBuffer &out, const ty_format *format, const ty_context *c) {
  const ty_glyphmodel *model = ty_getglyphmodel(c);
  const char *pre = std::strstr(format->head, "<PRE>");
  if (format != &ty_html_format || !model || !model->family || !model->family[0] || !pre ||
      model->pixelsize <= 0 || model->cellheight <= 0) {
    out.put(format->head);
    return;
  }
  char family[128], style[320];
  plainfamily(model->family, family, sizeof family);
  std::snprintf(style, sizeof style,
                "<PRE STYLE=\"font-family: '%s', monospace; font-size: %dpx; line-height: %dpx\">",
                family, model->pixelsize, model->cellheight);
  out.put(format->head, static_cast<std::size_t>(pre - format->head));
  out.put(style);
  out.put(pre + 5);
}

}  // namespace ty::detail
