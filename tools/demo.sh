#!/bin/sh
# Builds the library and its programs, then runs the demonstration: the fire,
# full screen, when run in a terminal (stop it with Ctrl-C); otherwise a test
# picture rendered to text.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build -G Ninja -DTY_BUILD_TESTS=OFF -DTY_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
if [ -t 1 ] && size=$(stty size </dev/tty 2>/dev/null); then
  exec build/programs/tyfire/tyfire -width "${size#* }" -height "${size% *}" "$@"
fi
exec build/programs/demo/tydemo
