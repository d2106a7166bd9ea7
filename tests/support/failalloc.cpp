// Link-time wrappers of malloc, calloc and free that fail on request.
#include "failalloc.h"

#include <cstddef>

extern "C" {
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void __real_free(void *);
void *__wrap_malloc(size_t n);
void *__wrap_calloc(size_t n, size_t m);
void __wrap_free(void *p);
}

namespace {

bool armed;
int asked, failat;
constexpr int kTracked = 1024;
void *tracked[kTracked];  // no allocation of its own inside the wrappers

// A block that finds all 1024 slots taken is still handed out but stays untracked, so live() can't
// count past kTracked.
void *keep(void *p) {
  if (!p) return p;
  for (auto &slot : tracked)
    if (!slot) {
      slot = p;
      break;
    }
  return p;
}

// The count moves only while armed, and before the comparison, so the first request is number 1
// and a failat of 0 never matches. After arm(3) the third request fails and the fourth succeeds
// again.
bool fails() { return armed && (++asked == failat || failat == failalloc::kEvery); }

}  // namespace

namespace failalloc {

void arm(int n) {
  asked = 0;
  failat = n;
  for (auto &slot : tracked) slot = nullptr;
  armed = true;
}

void disarm() { armed = false; }

int count() { return asked; }

int live() {
  int n = 0;
  for (auto *p : tracked) n += p != nullptr;
  return n;
}

}  // namespace failalloc

extern "C" void *__wrap_malloc(size_t n) {
  if (fails()) return nullptr;
  void *p = __real_malloc(n);
  return armed ? keep(p) : p;
}

extern "C" void *__wrap_calloc(size_t n, size_t m) {
  if (fails()) return nullptr;
  void *p = __real_calloc(n, m);
  return armed ? keep(p) : p;
}

// Slots are cleared only while armed: a block freed after disarm() keeps counting in live().
extern "C" void __wrap_free(void *p) {
  if (armed && p)
    for (auto &slot : tracked)
      if (slot == p) slot = nullptr;
  __real_free(p);
}
