// The standard output and standard error display drivers: parameters and pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tylib.h"

namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Opens small contexts on stdout_d and stderr_d, fills the text buffer directly, flushes it and
// compares the exact bytes that reach the stream. A page is every row followed by a line feed,
// then a form feed and one more line feed. Write errors do not come back from the flush but are
// read with ty_displayerror. This helper leaves all parameters but the size at zero, and its name
// hides the system call, which is therefore written ::open in this namespace.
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
    // Filling the struct with a nonzero pattern shows whether init writes every field; one it
    // skipped would not compare as zero below.
    std::memset(&reported, 0x55, sizeof reported);
    void *data = nullptr;
    ASSERT_EQ(d->init(&asked, nullptr, &reported, &data), 1);
    EXPECT_EQ(reported.font, nullptr);
    // The driver reports its own abilities, whatever the caller asked for with 0xffff.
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
  // Resizing succeeds but keeps 80 columns, as the size of a stream does not change.
  EXPECT_EQ(ty_resize(c), 1);
  EXPECT_EQ(c->params.width, 80);
  CaptureStdout();
  ty_flush(c);
  // 25 rows of 80 characters and a line feed make 2025 bytes; the closing form feed and line feed
  // bring it to 2027.
  EXPECT_EQ(GetCapturedStdout().size(), 25u * 81u + 2u);
  ty_close(c);
}

TEST(Streams, PagesOnTheirStream) {
  // The function pointers let one test body serve both drivers, with the written stream and the
  // silent one swapped.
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
  // The length counts two rows of 3 + 1 bytes and the two closing bytes: 4 + 4 + 2 = 10.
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
    // The other stream is captured as well, to prove that a page does not leak into it.
    k.other();
    ty_flush(c);
    // The second flush must write the whole page again although nothing changed, hence page + page
    // below.
    ty_flush(c);
    std::string other = k.othercaptured();
    std::string out = k.captured();
    EXPECT_EQ(out, page + page);
    EXPECT_EQ(other, "");
    k.capture();
    ty_close(c);
    EXPECT_EQ(k.captured(), "");
  }
}

// Printable ASCII passes as it is; every other byte becomes its code page 437
// glyph in UTF-8, so no control byte of the picture reaches the terminal.
TEST(Streams, BytesOutsidePrintableAsciiAreWrittenAsGlyphs) {
  struct Case {
    unsigned char byte;
    const char *written;
  };
  // Bytes 10 and 12 matter most: written raw they would look like the line feed and form feed that
  // separate rows and pages. Byte 0 becomes a space.
  const Case cases[] = {
      {'A', "A"},           {' ', " "},           {'~', "~"},
      {0, " "},             {7, "\u2022"},        {8, "\u25d8"},
      {10, "\u25d9"},       {12, "\u2640"},       {14, "\u266b"},
      {27, "\u2190"},       {127, "\u2302"},      {128, "\u00c7"},
      {155, "\u00a2"},      {200, "\u255a"},      {219, "\u2588"},
      {255, "\u00a0"},
  };
  ty_context *c = open(&stdout_d, 1, 1);
  ASSERT_NE(c, nullptr);
  for (const Case &k : cases) {
    c->textbuffer[0] = k.byte;
    CaptureStdout();
    ty_flush(c);
    EXPECT_EQ(GetCapturedStdout(), std::string(k.written) + "\n\f\n") << int(k.byte);
  }
  EXPECT_EQ(ty_displayerror(c), 0);
  ty_close(c);
}

// A stream that cannot take the page: the first error is kept.
TEST(Streams, FailedWritesAreRecorded) {
  struct Case {
    const char *what;
    int expected;
    int (*target)();  // a descriptor to put in place of standard output
  };
  const Case cases[] = {
      {"full device", ENOSPC, [] { return ::open("/dev/full", O_WRONLY); }},
      {"pipe without reader", EPIPE,
       [] {
         // With the read end closed, a write to the pipe fails with EPIPE.
         int fds[2];
         if (pipe(fds) != 0) return -1;
         ::close(fds[0]);
         return fds[1];
       }},
  };
  // By default SIGPIPE would end the test process before the write could return EPIPE.
  void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
  for (const Case &k : cases) {
    ty_context *c = open(&stdout_d, 10, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ty_displayerror(c), 0);
    // Text still buffered for the real output has to leave before descriptor 1 is replaced, or it
    // would go to the failing target.
    std::fflush(stdout);
    int saved = dup(1), fd = k.target();
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    ::close(fd);
    ty_flush(c);
    ty_flush(c);
    // Standard output is put back before the check, so that a failure message can be printed.
    dup2(saved, 1);
    ::close(saved);
    EXPECT_EQ(ty_displayerror(c), k.expected) << k.what;
    ty_close(c);
  }
  std::signal(SIGPIPE, old);
}

}  // namespace
