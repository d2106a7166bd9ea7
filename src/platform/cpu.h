// What the processor offers, asked on first need: the C library's record where
// it has one (no trap to a hypervisor), else cpuid and xgetbv. Header only, so
// libty12 and libtyimage each carry it without exporting anything.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if __has_include(<sys/platform/x86.h>)
// The C library's header spells bool the C way, which clang's C++ does not take.
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#undef _Bool
#define TY_LIBC_CPU 1
#else
#include <cpuid.h>
#endif

namespace ty::platform {

#ifndef TY_LIBC_CPU
// The AVX state (SSE and AVX registers) saved by the system, and AVX itself.
inline bool avxstate() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6) == 6;
}
#endif

// AVX usable: the wide registers' upper halves may hold state.
inline bool hasavx() {
#ifdef TY_LIBC_CPU
  return CPU_FEATURE_ACTIVE(AVX);
#else
  return avxstate();
#endif
}

// AVX2 usable.
inline bool hasavx2() {
#ifdef TY_LIBC_CPU
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  unsigned a, b, c, d;
  if (!avxstate() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
#endif
}

// AVX-512 with byte and word lanes and byte permutes (F, BW, VBMI), its
// registers' state saved by the system.
inline bool hasavx512vbmi() {
#ifdef TY_LIBC_CPU
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) &&
         CPU_FEATURE_ACTIVE(AVX512_VBMI);
#else
  unsigned a, b, c, d;
  if (!avxstate() || !__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  constexpr unsigned kF = 1u << 16, kBw = 1u << 30, kVbmi = 1u << 1;
  if ((b & (kF | kBw)) != (kF | kBw) || !(c & kVbmi)) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0xe0) == 0xe0;  // the mask registers and both halves of the wide ones
#endif
}

}  // namespace ty::platform

#endif
