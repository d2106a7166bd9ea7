// Allocation failures for tests: malloc, calloc and free of the test program
// and the static library are wrapped at link time (add_ty_oom_test).
#pragma once

namespace failalloc {

// From now on count allocations; number `failat` (from 1) returns null,
// 0 lets every one succeed, kEvery makes every one fail. Blocks taken while
// armed are tracked.
constexpr int kEvery = -1;
void arm(int failat);
// Stop counting and failing.
void disarm();
// Allocations asked for since arm().
int count();
// Blocks taken since arm() and not freed yet.
int live();

}  // namespace failalloc
