// A shared library opened on first need, by the name the linker recorded for it,
// so that a process that never needs it never loads it.
#pragma once
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace ty::lazy {

struct library {
  const char *soname;  // as in a DT_NEEDED entry: "libjpeg.so.62"
  std::atomic<void *> handle{nullptr};
};

// The library's handle, opened now if it was not; null with the cause in `why`.
// Threads may race here: each gets the same library, which stays open.
inline void *open(library &l, char *why, std::size_t whysize) {
  if (void *h = l.handle.load(std::memory_order_acquire)) return h;
  void *h = dlopen(l.soname, RTLD_LAZY | RTLD_LOCAL);
  if (!h) {
    const char *e = dlerror();
    if (whysize) std::snprintf(why, whysize, "%s cannot be loaded (%s)", l.soname, e ? e : "");
    return nullptr;
  }
  l.handle.store(h, std::memory_order_release);
  return h;
}

// A symbol of an open library, or null.
inline void *symbol(library &l, const char *name) {
  void *h = l.handle.load(std::memory_order_acquire);
  return h ? dlsym(h, name) : nullptr;
}

}  // namespace ty::lazy
