// The save driver's init when memory runs out.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "failalloc.h"

#include "tylib.h"

namespace {

TEST(SaveOom, InitWithoutMemoryFailsAndLeavesNothing) {
  ty_savetarget target = {"never", &ty_text_format, nullptr};
  ty_displayparams params{};
  ty_displayparams reported{};
  reported.width = 12345;
  void *sentinel = &target;
  void *data = sentinel;
  failalloc::arm(failalloc::kEvery);
  int ok = save_d.init(&params, &target, &reported, &data);
  failalloc::disarm();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(data, sentinel);
  EXPECT_GE(failalloc::count(), 1);  // the wrap was really in the path
  EXPECT_EQ(failalloc::live(), 0);
}

// Through ty_init: the context is the first allocation, the driver's copy the
// second. LeakSanitizer reports anything left behind.
TEST(SaveOom, TyInitReturnsNullWhenTheCopyCannotBeMade) {
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ty_savetarget target = {nullptr, &ty_text_format, out};
  ty_displayparams params{};
  failalloc::arm(2);
  ty_context *c = ty_init(&save_d, &params, &target);
  failalloc::disarm();
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(failalloc::count(), 2);
  EXPECT_EQ(failalloc::live(), 0);
  if (c) ty_close(c);

  // With memory the same call succeeds.
  c = ty_init(&save_d, &params, &target);
  ASSERT_NE(c, nullptr);
  ty_close(c);
  std::fclose(out);
}

}  // namespace
