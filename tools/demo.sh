#!/bin/sh
# Builds the library and its programs, then runs the demonstration: the fire,
# full screen, when run in a terminal (stop it with Ctrl-C); otherwise a test
# picture rendered to text. It builds in a folder of its own, build-demo, so
# the test build of tools/check.sh in build/ stays as it is.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTY_BUILD_TESTS=OFF \
  -DTY_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "${TY_JOBS:-$(nproc)}" >/dev/null
if [ -t 1 ] && size=$(stty size </dev/tty 2>/dev/null); then
  exec build-demo/programs/tyfire/tyfire -width "${size#* }" -height "${size% *}" "$@"
fi
exec build-demo/programs/demo/tydemo
