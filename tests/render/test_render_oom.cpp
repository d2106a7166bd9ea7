// Allocation failures of the table build and of the error rows, with the allocator
// wrapped at link time (-Wl,--wrap=malloc,--wrap=calloc,--wrap=free).
#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "rendertest.h"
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

// While armed, allocation number `failat` (from 1) fails; blocks taken while armed
// and not yet freed are kept in `live`.
bool armed;
int count, failat;
std::set<void *> *live;

void arm(int n) {
  count = 0;
  failat = n;
  live->clear();
  armed = true;
}

void *keep(void *p) {
  if (p) {
    armed = false;  // the set allocates
    live->insert(p);
    armed = true;
  }
  return p;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t n) {
  if (!armed) return __real_malloc(n);
  if (++count == failat) return nullptr;
  return keep(__real_malloc(n));
}

extern "C" void *__wrap_calloc(size_t n, size_t m) {
  if (!armed) return __real_calloc(n, m);
  if (++count == failat) return nullptr;
  return keep(__real_calloc(n, m));
}

extern "C" void __wrap_free(void *p) {
  if (armed) {
    armed = false;
    live->erase(p);
    armed = true;
  }
  __real_free(p);
}

namespace {

constexpr int kMask = TY_NORMAL_MASK | TY_DIM_MASK | TY_BOLD_MASK;

class RenderOom : public ::testing::Test {
 protected:
  void SetUp() override { live = new std::set<void *>; }
  void TearDown() override {
    armed = false;
    delete live;
  }
};

// A renderer that cannot get a table writes nothing and leaks nothing; the next
// call builds the table and renders.
TEST_F(RenderOom, TableBuildFailsAtEveryAllocation) {
  for (int which = 0; which < 2; ++which) {
    int failures = 0;
    for (int n = 1;; ++n) {
      rendertest::Screen s(&ty_font16, kMask, 9, 4);
      rendertest::photo(s.c);
      s.mark();
      std::string marked = s.cells();
      ty_renderparams p = {0, 0, 1.0f, 0, 0, 0};
      arm(n);
      if (which)
        ty_fastrender(s.c, 0, 0, 9, 4);
      else
        ty_render(s.c, &p, 0, 0, 9, 4);
      armed = false;
      if (s.c->table) {
        EXPECT_NE(s.cells(), marked);
        break;
      }
      ++failures;
      EXPECT_EQ(s.cells(), marked) << "allocation " << n;
      EXPECT_EQ(s.c->filltable, nullptr);
      EXPECT_EQ(s.c->glyphparams, nullptr);
      EXPECT_TRUE(live->empty()) << "leak when allocation " << n << " fails";
      if (which)
        ty_fastrender(s.c, 0, 0, 9, 4);
      else
        ty_render(s.c, &p, 0, 0, 9, 4);
      ASSERT_NE(s.c->table, nullptr);
      EXPECT_NE(s.cells(), marked);
    }
    EXPECT_GE(failures, 4);
  }
}

// Without error rows Floyd-Steinberg falls back to error distribution, in this
// call and, through the caller's record, in later ones.
TEST_F(RenderOom, ErrorRowsFallBackToErrorDistribution) {
  rendertest::Screen s(&ty_font16, kMask, 30, 8);
  rendertest::photo(s.c);
  ty_renderparams one = {0, 0, 1.0f, 1, 0, 0};
  ty_render(s.c, &one, 0, 0, 30, 8);
  std::string distributed = s.cells();
  s.mark();
  ty_renderparams p = {0, 0, 1.0f, 2, 0, 0};
  arm(1);
  ty_render(s.c, &p, 0, 0, 30, 8);
  armed = false;
  EXPECT_EQ(p.dither, 1);
  EXPECT_EQ(s.cells(), distributed);
  EXPECT_TRUE(live->empty());
}

}  // namespace
