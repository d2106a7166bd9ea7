// The standard output and standard error display drivers: parameters and pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tylib.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Every field but the size stays zero, so a caller passing 0 x 0 leaves the size for ty_init to
// settle.
ty_context *open(const ty_driver *d, int w, int h) {
  ty_displayparams p = {};
  p.width = w;
  p.height = h;
  return ty_init(d, &p, nullptr);
}

TEST(Streams, Records) {
  EXPECT_STREQ(stdout_d.shortname, "stdout");
  EXPECT_STREQ(stdout_d.name, "Standard output driver");
  EXPECT_STREQ(stderr_d.shortname, "stderr");
  EXPECT_STREQ(stderr_d.name, "Standard error driver");
  // Both records leave the same optional entries null, and flush is the entry they must fill.
  for (const ty_driver *d : {&stdout_d, &stderr_d}) {
    EXPECT_EQ(d->setattr, nullptr);
    EXPECT_EQ(d->print, nullptr);
    EXPECT_EQ(d->cursormode, nullptr);
    EXPECT_NE(d->flush, nullptr);
  }
}

TEST(Streams, ReportedParameters) {
  for (const ty_driver *d : {&stdout_d, &stderr_d}) {
    ty_displayparams asked = {};
    asked.width = 50;
    asked.supported = 0xffff;
    ty_displayparams reported;
    // The record starts as 0x55 bytes, so a field that init forgets to write fails the zero checks
    // below.
    std::memset(&reported, 0x55, sizeof reported);
    void *data = nullptr;
    ASSERT_EQ(d->init(&asked, nullptr, &reported, &data), 1);
    EXPECT_EQ(reported.font, nullptr);
    // The request sets all sixteen low bits, so 0x181 shows that the driver reports its own mask
    // and not the caller's.
    EXPECT_EQ(reported.supported, 0x181);
    const int sizes[] = {reported.minwidth, reported.minheight, reported.maxwidth,
                         reported.maxheight, reported.recwidth, reported.recheight,
                         reported.widthmm, reported.heightmm, reported.width,
                         reported.height};
    for (int v : sizes) EXPECT_EQ(v, 0);
    EXPECT_EQ(reported.dimmul, 0.0);
    EXPECT_EQ(reported.boldmul, 0.0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(asked.width, 50);
  }
}

TEST(Streams, DefaultSizeAndFixedSize) {
  ty_context *c = open(&stdout_d, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->params.width, 80);
  EXPECT_EQ(c->params.height, 25);
  EXPECT_EQ(c->displaydata, nullptr);
  EXPECT_EQ(ty_resize(c), 1);
  EXPECT_EQ(c->params.width, 80);
  CaptureStdout();
  ty_flush(c);
  // Each of the 25 rows is 80 characters and a newline, 25 * 81 = 2025 bytes; the form feed and
  // newline that end the page make it 2027.
  EXPECT_EQ(GetCapturedStdout().size(), 25u * 81u + 2u);
  ty_close(c);
}

TEST(Streams, PagesOnTheirStream) {
  // Pairs a driver with the capture functions of its own stream and of the other one, which must
  // stay empty.
  struct Case {
    const ty_driver *driver;
    void (*capture)();
    std::string (*captured)();
    void (*other)();
    std::string (*othercaptured)();
  };
  const Case cases[] = {
      {&stdout_d, CaptureStdout, GetCapturedStdout, CaptureStderr, GetCapturedStderr},
      {&stderr_d, CaptureStderr, GetCapturedStderr, CaptureStdout, GetCapturedStdout},
  };
  // For 3 x 2 a page is 2 * (3 + 1) + 2 = 10 bytes.
  const std::string page("abc\ndef\n\f\n", 10);
  for (const Case &k : cases) {
    SCOPED_TRACE(k.driver->name);
    ty_context *c = open(k.driver, 3, 2);
    ASSERT_NE(c, nullptr);
    std::memcpy(c->textbuffer, "abcdef", 6);
    // Attributes, cursor moves and cursor hiding leave the bytes alone.
    std::memcpy(c->attrbuffer, "\1\2\3\4\5\0", 6);
    ty_gotoxy(c, 2, 1);
    ty_hidecursor(c);
    k.capture();
    k.other();
    ty_flush(c);
    // Nothing changed since the first flush, yet the whole page is expected again.
    ty_flush(c);
    std::string other = k.othercaptured();
    std::string out = k.captured();
    EXPECT_EQ(out, page + page);
    EXPECT_EQ(other, "");
    // A fresh capture around ty_close shows that closing prints nothing more.
    k.capture();
    ty_close(c);
    EXPECT_EQ(k.captured(), "");
  }
}

TEST(Streams, BytesPassUntranslated) {
  ty_context *c = open(&stdout_d, 4, 1);
  ASSERT_NE(c, nullptr);
  // A zero byte would end a C string early, and 12 is the form feed that also ends a page, so
  // neither may be treated specially.
  const unsigned char row[4] = {0, 12, 200, 255};
  std::memcpy(c->textbuffer, row, 4);
  CaptureStdout();
  ty_flush(c);
  // The explicit length 7 keeps the leading zero byte in the expected string: four cells, a
  // newline, then form feed and newline.
  EXPECT_EQ(GetCapturedStdout(), std::string("\0\f\xc8\xff\n\f\n", 7));
  ty_close(c);
}

}  // namespace
