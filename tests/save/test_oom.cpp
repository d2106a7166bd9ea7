// The save driver's init when memory runs out (malloc and calloc are wrapped at
// link time).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "tylib.h"

namespace {
int failfrom = -1;  // number of allocations that still succeed; -1: all succeed
int calls = 0;      // allocations asked for
int granted = 0;    // allocations that succeeded

void *allocate(void *p) {
  if (p) granted++;
  return p;
}
}  // namespace

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t n, std::size_t size);
void *__wrap_malloc(std::size_t size);
void *__wrap_calloc(std::size_t n, std::size_t size);
}

void *__wrap_malloc(std::size_t size) {
  calls++;
  if (failfrom == 0) return nullptr;
  if (failfrom > 0) failfrom--;
  return allocate(__real_malloc(size));
}

void *__wrap_calloc(std::size_t n, std::size_t size) {
  calls++;
  if (failfrom == 0) return nullptr;
  if (failfrom > 0) failfrom--;
  return allocate(__real_calloc(n, size));
}

namespace {

TEST(SaveOom, InitWithoutMemoryFailsAndLeavesNothing) {
  ty_savetarget target = {"never", &ty_text_format, nullptr};
  ty_displayparams params{};
  ty_displayparams reported{};
  reported.width = 12345;
  void *sentinel = &target;
  void *data = sentinel;
  calls = granted = 0;
  failfrom = 0;
  int ok = save_d.init(&params, &target, &reported, &data);
  failfrom = -1;
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(data, sentinel);
  EXPECT_GE(calls, 1);  // the wrap was really in the path
  EXPECT_EQ(granted, 0);
}

// Through ty_init: the context is the first allocation, the driver's copy the
// second. LeakSanitizer reports anything left behind.
TEST(SaveOom, TyInitReturnsNullWhenTheCopyCannotBeMade) {
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ty_savetarget target = {nullptr, &ty_text_format, out};
  ty_displayparams params{};
  calls = 0;
  failfrom = 1;
  ty_context *c = ty_init(&save_d, &params, &target);
  failfrom = -1;
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(calls, 2);
  if (c) ty_close(c);

  // With memory the same call succeeds.
  c = ty_init(&save_d, &params, &target);
  ASSERT_NE(c, nullptr);
  ty_close(c);
  std::fclose(out);
}

}  // namespace
