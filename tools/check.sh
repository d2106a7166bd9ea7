#!/bin/sh
# Builds and runs every test twice: a normal build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer; between them the fuzzers
# run briefly. Each build folder is configured with what it needs, whatever
# another script cached there before (tools/demo.sh builds without tests).
# TY_JOBS limits the parallel jobs (default: all processors).
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh all
jobs=${TY_JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTY_BUILD_TESTS=ON \
  -DTY_BUILD_BENCH=ON -DTY_SANITIZE=OFF -DTY_BUILD_FUZZ=OFF
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

if [ -x fuzz/run.sh ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTY_BUILD_FUZZ=ON -DTY_BUILD_TESTS=OFF -DTY_BUILD_BENCH=OFF
  cmake --build build-fuzz -j "$jobs"
  fuzz/run.sh build-fuzz "${TY_FUZZ_SECONDS:-60}"
fi

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTY_SANITIZE=ON \
  -DTY_BUILD_TESTS=ON -DTY_BUILD_BENCH=OFF -DTY_BUILD_FUZZ=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600

