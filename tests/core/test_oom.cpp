// Out-of-memory paths of ty_init and ty_resize.
#include <gtest/gtest.h>

#include <string>

#include "failalloc.h"
#include "fakes.h"
#include "tylib.h"

namespace {

TEST(OutOfMemory, InitFailsCleanlyAtEveryAllocation) {
  // 1: the context (no message); 2-4: the three buffers ("out of memory").
  for (int n = 1; n <= 4; n++) {
    fake::reset();
    ty_displayparams p{};
    testing::internal::CaptureStdout();
    failalloc::arm(n);
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    failalloc::disarm();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, nullptr) << n;
    EXPECT_EQ(failalloc::live(), 0) << "leak when allocation " << n << " fails";
    EXPECT_EQ(out, n == 1 ? "" : "out of memory\n") << n;
    if (n > 1) {
      EXPECT_EQ(fake::calls.back(), "uninit") << n;
    }
  }
}

TEST(OutOfMemory, ResizeFailureLeavesNullBuffersAndCanBeClosed) {
  for (int n = 1; n <= 3; n++) {
    fake::reset();
    ty_displayparams p{};
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    ASSERT_NE(c, nullptr);
    fake::confirmwidth = 30;
    failalloc::arm(n);
    EXPECT_EQ(ty_resize(c), 0) << n;
    EXPECT_EQ(c->imagebuffer, nullptr);
    EXPECT_EQ(c->textbuffer, nullptr);
    EXPECT_EQ(c->attrbuffer, nullptr);
    EXPECT_EQ(failalloc::live(), 0) << n;
    failalloc::disarm();
    // The size was not taken: the next resize really allocates.
    EXPECT_EQ(ty_resize(c), 1) << n;
    ASSERT_NE(c->textbuffer, nullptr) << n;
    ASSERT_NE(c->attrbuffer, nullptr) << n;
    ASSERT_NE(c->imagebuffer, nullptr) << n;
    EXPECT_EQ(c->params.width, 30);
    EXPECT_EQ(c->imgwidth, 60);
    ty_puts(c, 28, 0, TY_BOLD, "xyz");
    EXPECT_EQ(c->textbuffer[30], 'z');
    ty_close(c);
  }
}

// With colours the cell colours are a fifth buffer, and a colour picture that
// existed a sixth at a new size: a failure of any leaves no buffer and no leak,
// and the next resize makes them all.
TEST(OutOfMemory, ColourBuffersFailLikeTheOthers) {
  for (int n = 1; n <= 5; n++) {
    fake::reset();
    fake::reported.supported = 7 | TY_COLOURS;
    ty_displayparams p{};
    p.supported = 7 | TY_COLOURS;
    testing::internal::CaptureStdout();
    failalloc::arm(n);
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    failalloc::disarm();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, nullptr) << n;
    EXPECT_EQ(failalloc::live(), 0) << "leak when allocation " << n << " fails";
  }
  for (int n = 1; n <= 5; n++) {
    fake::reset();
    fake::reported.supported = 7 | TY_COLOURS;
    ty_displayparams p{};
    p.supported = 7 | TY_COLOURS;
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(ty_colourimage(c, 1), nullptr);
    fake::confirmwidth = 30;
    failalloc::arm(n);
    EXPECT_EQ(ty_resize(c), 0) << n;
    failalloc::disarm();
    EXPECT_EQ(failalloc::live(), 0) << n;
    EXPECT_EQ(c->imagebuffer, nullptr);
    EXPECT_EQ(ty_cellcolours(c), nullptr);
    EXPECT_EQ(ty_colourimage(c, 1), nullptr);
    EXPECT_EQ(ty_resize(c), 1) << n;
    EXPECT_NE(ty_cellcolours(c), nullptr);
    EXPECT_NE(ty_colourimage(c, 1), nullptr);
    ty_close(c);
  }
  // ty_setsupported cannot fail: without memory the cell colours are made on
  // first use.
  fake::reset();
  fake::reported.supported = 7 | TY_COLOURS;
  ty_displayparams p{};
  p.supported = 7;
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  ASSERT_NE(c, nullptr);
  failalloc::arm(failalloc::kEvery);
  ty_setsupported(c, 7 | TY_COLOURS);
  EXPECT_EQ(ty_cellcolours(c), nullptr);
  failalloc::disarm();
  EXPECT_EQ(c->params.supported, 7 | TY_COLOURS);
  EXPECT_NE(ty_cellcolours(c), nullptr);
  ty_close(c);
}

TEST(OutOfMemory, AllocationsCountedAreTheOnesExpected) {
  // Guards the test itself: a successful open makes exactly four allocations.
  fake::reset();
  ty_displayparams p{};
  failalloc::arm(0);
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  failalloc::disarm();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(failalloc::count(), 4);
  ty_close(c);
}

}  // namespace
