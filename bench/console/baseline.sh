#!/bin/sh
# Builds this benchmark against the encoder as it was before its speed work
# and runs old and new encode_tty alternately, so both see the same load.
# Usage: bench/console/baseline.sh [BUILD_DIR] [ROUNDS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
base=0a731f3  # the last commit with the per-cell encoder
old=${TMPDIR:-/tmp}/tylib-encoder-baseline-$(id -u)
if [ ! -x "$old/build/bench/console/bench_console" ]; then
  rm -rf "$old"
  mkdir -p "$old/src"
  git -C "$root" archive "$base" | tar -x -C "$old/src"
  # Today's benchmark; the old screen has no makecells, so the cells are
  # made one by one as the old display driver did.
  cp "$root/src/drivers/os2/colours.h" "$old/src/src/drivers/os2/"  # a table only, not the encoder
  cp "$root/bench/console/bench_frames.cpp" "$root/bench/console/CMakeLists.txt" "$old/src/bench/console/"
  cat >>"$old/src/bench/console/bench_frames.cpp" <<'CPP'
namespace ty::detail {
void makecells(cell *to, const unsigned char *chars, const unsigned char *colours, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) to[i] = makecell(chars[i], colours[i]);
}
}  // namespace ty::detail
CPP
  sed -i 's|^#include "tylib.h"|&\nnamespace ty::detail {\nvoid makecells(cell *, const unsigned char *, const unsigned char *, std::size_t);\n}|' \
    "$old/src/bench/console/bench_frames.cpp"
  cmake -S "$old/src" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$old/build" -j6 bench_console >/dev/null
fi
ninja -C "$build" -j6 bench_console >/dev/null
for i in $(seq "$rounds"); do
  for which in old new; do
    if [ $which = old ]; then bin=$old/build/bench/console/bench_console; else bin=$build/bench/console/bench_console; fi
    "$bin" --benchmark_filter='encode_tty' --benchmark_min_time=0.3 --benchmark_color=false 2>/dev/null |
      sed 's/\x1b\[[0-9;]*m//g' | awk -v w=$which '/^encode_tty/ {print w, $1, $2, $3}'
  done
done
