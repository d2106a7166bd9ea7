// Contexts at the edges: no font from either side, sizes whose buffers cannot
// be indexed, the write-error record, and the version.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "tylib.h"

namespace {

// What a rendered ramp looks like: both buffers.
std::string render(ty_context *c) {
  for (int y = 0; y < c->imgheight; y++)
    for (int x = 0; x < c->imgwidth; x++)
      c->imagebuffer[static_cast<size_t>(y) * c->imgwidth + x] =
          static_cast<unsigned char>((x * 255) / c->imgwidth);
  ty_renderparams *rp = ty_getrenderparams();
  ty_render(c, rp, 0, 0, c->params.width, c->params.height);
  ty_fastrender(c, 0, 0, c->params.width / 2, c->params.height);
  std::free(rp);
  size_t n = static_cast<size_t>(c->params.width) * c->params.height;
  return std::string(reinterpret_cast<char *>(c->textbuffer), n) +
         std::string(reinterpret_cast<char *>(c->attrbuffer), n);
}

// Drivers that report no font, opened with a zeroed record: the context
// renders with the default font, exactly as when the caller names it.
TEST(Limits, NoFontFromDriverOrCallerMeansTheDefaultFont) {
  FILE *sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  struct Case {
    const char *what;
    const ty_driver *driver;
    const ty_format *format;
  };
  const Case cases[] = {
      {"mem", &mem_d, nullptr},           {"stdout", &stdout_d, nullptr},
      {"save text", &save_d, &ty_text_format}, {"save html", &save_d, &ty_html_format},
      {"save html_alt", &save_d, &ty_html_alt_format},
      {"save more", &save_d, &ty_more_format}, {"save ansi", &save_d, &ty_ansi_format},
  };
  for (const Case &k : cases) {
    ty_savetarget target = {nullptr, k.format, sink};
    void *data = k.format ? &target : nullptr;
    ty_displayparams zero{};
    ty_context *c = ty_init(k.driver, &zero, data);
    ASSERT_NE(c, nullptr) << k.what;
    EXPECT_EQ(c->params.font, &ty_font16) << k.what;
    std::string got = render(c);
    ty_displayparams named{};
    named.font = &ty_font16;
    ty_context *d = ty_init(k.driver, &named, data);
    ASSERT_NE(d, nullptr) << k.what;
    EXPECT_EQ(got, render(d)) << k.what;
    ty_close(d);
    ty_close(c);
  }
  std::fclose(sink);
}

// Sizes whose image would be wider or higher than an int can index are
// refused; the largest that fit are accepted (nothing is allocated here: the
// driver's size is checked before the buffers).
int hugeinit(ty_displayparams *, void *, ty_displayparams *reported, void **) {
  *reported = {};
  return 1;
}
int askedw, askedh;
void hugesize(ty_context *, int *w, int *h) {
  *w = askedw;
  *h = askedh;
}
void nothing(ty_context *) {}
void nogotoxy(ty_context *, int, int) {}
const ty_driver hugedisplay = {"huge",  "huge",  hugeinit, nothing, hugesize,
                               nullptr, nullptr, nogotoxy, nothing, nullptr};

TEST(Limits, SizesPastIntAreRefused) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{1073741824, 1}, {1, 1073741824}, {INT_MAX, INT_MAX}, {1 << 30, 1 << 30}};
  for (const Case &k : cases) {
    askedw = k.w;
    askedh = k.h;
    ty_displayparams p{};
    testing::internal::CaptureStdout();
    ty_context *c = ty_init(&hugedisplay, &p, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, nullptr) << k.w << "x" << k.h;
    if (c) ty_close(c);
  }
  // A context that fits, then a size that does not: refused, the buffers
  // gone, and a later size that fits is allocated again.
  askedw = 3;
  askedh = 2;
  ty_displayparams p{};
  ty_context *c = ty_init(&hugedisplay, &p, nullptr);
  ASSERT_NE(c, nullptr);
  askedw = 1073741824;
  EXPECT_EQ(ty_resize(c), 0);
  EXPECT_EQ(c->imagebuffer, nullptr);
  askedw = 3;
  EXPECT_EQ(ty_resize(c), 1);
  ASSERT_NE(c->imagebuffer, nullptr);
  EXPECT_EQ(c->imgwidth, 6);
  ty_puts(c, 0, 1, TY_BOLD, "abc");
  EXPECT_EQ(c->textbuffer[5], 'c');
  ty_close(c);
}

// The option -width 1073741824 on the stream driver: the request fails
// cleanly instead of overflowing.
TEST(Limits, HugeWidthFromTheCallerIsRefused) {
  ty_displayparams p{};
  p.width = 1073741824;
  testing::internal::CaptureStdout();
  ty_context *c = ty_init(&stdout_d, &p, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(out, "out of memory\n");
}

TEST(Limits, DisplayErrorStartsAtZero) {
  ty_displayparams p{};
  ty_context *c = ty_init(&mem_d, &p, nullptr);
  ASSERT_NE(c, nullptr);
  ty_flush(c);
  EXPECT_EQ(ty_displayerror(c), 0);
  ty_close(c);
}

TEST(Limits, VersionAtRunTimeMatchesTheHeaderAndTheProject) {
  EXPECT_EQ(ty_version(), TY_VERSION);
  EXPECT_EQ(ty_version(), TY_VERSION_MAJOR * 10000 + TY_VERSION_MINOR * 100 + TY_VERSION_PATCH);
  char project[32];
  std::snprintf(project, sizeof project, "%d.%d.%d", TY_VERSION_MAJOR, TY_VERSION_MINOR,
                TY_VERSION_PATCH);
  EXPECT_STREQ(project, TY_PROJECT_VERSION);
}

}  // namespace
