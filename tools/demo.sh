#!/bin/sh
# Builds the library and its programs, then runs the demonstration.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build -G Ninja -DTY_BUILD_TESTS=OFF -DTY_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
exec build/programs/tyfire/tyfire -driver stdout "$@"
