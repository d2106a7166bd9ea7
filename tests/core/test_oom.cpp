// Out-of-memory paths of ty_init and ty_resize, with the allocator wrapped
// at link time (-Wl,--wrap=malloc,--wrap=calloc,--wrap=free).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "fakes.h"
#include "tylib.h"

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void __real_free(void *);
void *__wrap_malloc(size_t n);
void *__wrap_calloc(size_t n, size_t m);
void __wrap_free(void *p);
}

namespace {

// While armed, allocation number `failat` (counting from 1) fails, and live
// blocks are tracked so that leaks show.
bool armed;
int count, failat;
constexpr int kTracked = 64;
void *live[kTracked];

void track(void *p) {
  for (auto &slot : live)
    if (!slot) {
      slot = p;
      return;
    }
}

int livecount() {
  int n = 0;
  for (auto *p : live) n += p != nullptr;
  return n;
}

void arm(int n) {
  armed = true;
  count = 0;
  failat = n;
  for (auto &slot : live) slot = nullptr;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n) {
  if (!armed) return __real_malloc(n);
  if (++count == failat) return nullptr;
  void *p = __real_malloc(n);
  track(p);
  return p;
}

extern "C" void *__wrap_calloc(size_t n, size_t m) {
  if (!armed) return __real_calloc(n, m);
  if (++count == failat) return nullptr;
  void *p = __real_calloc(n, m);
  track(p);
  return p;
}

extern "C" void __wrap_free(void *p) {
  if (armed)
    for (auto &slot : live)
      if (slot == p) slot = nullptr;
  __real_free(p);
}

namespace {

TEST(OutOfMemory, InitFailsCleanlyAtEveryAllocation) {
  // 1: the context (no message); 2-4: the three buffers ("out of memory").
  for (int n = 1; n <= 4; n++) {
    fake::reset();
    ty_displayparams p{};
    testing::internal::CaptureStdout();
    arm(n);
    ty_context *c = ty_init(&fake::display, &p, nullptr);
    armed = false;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c, nullptr) << n;
    EXPECT_EQ(livecount(), 0) << "leak when allocation " << n << " fails";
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
    arm(n);
    EXPECT_EQ(ty_resize(c), 0) << n;
    EXPECT_EQ(c->imagebuffer, nullptr);
    EXPECT_EQ(c->textbuffer, nullptr);
    EXPECT_EQ(c->attrbuffer, nullptr);
    EXPECT_EQ(livecount(), 0) << n;
    armed = false;
    ty_close(c);
  }
}

TEST(OutOfMemory, AllocationsCountedAreTheOnesExpected) {
  // Guards the test itself: a successful open makes exactly four allocations.
  fake::reset();
  ty_displayparams p{};
  arm(0);
  ty_context *c = ty_init(&fake::display, &p, nullptr);
  armed = false;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(count, 4);
  ty_close(c);
}

}  // namespace
