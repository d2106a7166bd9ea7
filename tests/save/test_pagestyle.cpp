// The head of a saved page: the pure HTML format names the face of the
// context's glyph model in its PRE element's style; nothing else changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"
#include "tylib.h"

namespace {

// One flush of a 2 x 1 picture in `format`, with `model` on the context.
std::string page(const ty_format *format, const ty_glyphmodel *model) {
  FILE *f = std::tmpfile();
  ty_savetarget target = {nullptr, format, f};
  ty_context *c = savetest::opensave(target, 2, 1);
  EXPECT_NE(c, nullptr);
  ty_setglyphmodel(c, model);
  savetest::draw(c, {{"ab"}, {"00"}});
  ty_flush(c);
  ty_close(c);
  std::string text = savetest::streamtext(f);
  std::fclose(f);
  return text;
}

TEST(PageStyle, HtmlNamesTheModelsFace) {
  ty_glyphlook space = {32, {0, 0, 0, 0}, 0, {}, {}};
  ty_glyphmodel m{};
  m.looks = &space;
  m.count = 1;
  m.pixelsize = 15;
  m.cellwidth = 9;
  m.cellheight = 18;
  struct Case {
    const char *family;
    const ty_format *format;
    const char *shown;  // the family as the page names it, or null: the head as it was
  } cases[] = {
      {"Some Mono", &ty_html_format, "Some Mono"},
      {"Some' Mono\"<x>;&", &ty_html_format, "Some Monox"},  // what could end the string is left out
      {"Some Mono", &ty_nhtml_format, nullptr},
      {"Some Mono", &ty_ansi_format, nullptr},
      {"", &ty_html_format, nullptr},
      {nullptr, &ty_html_format, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.family ? c.family : "(null)");
    m.family = c.family;
    std::string with = page(c.format, &m), expected = page(c.format, nullptr);
    if (c.shown)
      expected.replace(expected.find("<PRE>"), 5,
                       std::string("<PRE STYLE=\"font-family: '") + c.shown +
                           "', monospace; font-size: 15px; line-height: 18px\">");
    EXPECT_EQ(with, expected);
  }
}

}  // namespace
