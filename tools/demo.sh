#!/bin/sh
# Builds the library and its programs, then shows the sample photograph
# (data/astronaut.jpg) with tyview: full screen in a terminal (q quits, ? lists
# the keys), or written as text on standard output without one.
# `tools/demo.sh fire` runs the fire instead: full screen, sized to the
# terminal (stop it with Ctrl-C), or a test picture rendered to text without
# one. Further arguments go to the program. It builds in a folder of its own,
# build-demo, so the test build of tools/check.sh in build/ stays as it is.
set -eu
cd "$(dirname "$0")/.."
tools/deps.sh build
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DTY_BUILD_TESTS=OFF \
  -DTY_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "${TY_JOBS:-$(nproc)}" >/dev/null
if [ "${1:-}" = fire ]; then
  shift
  if [ -t 1 ] && size=$(stty size </dev/tty 2>/dev/null); then
    exec build-demo/programs/tyfire/tyfire -width "${size#* }" -height "${size% *}" "$@"
  fi
  exec build-demo/programs/demo/tydemo
fi
photo=data/astronaut.jpg
if [ -t 1 ] && [ ! -t 0 ]; then
  # A terminal to show it on but no keyboard: the text, through a pipe.
  build-demo/programs/tyview/tyview "$@" "$photo" | cat
else
  exec build-demo/programs/tyview/tyview "$@" "$photo"
fi
