#!/bin/sh
# Runs the quality benchmark: builds the harness in BUILD, then every tool on the
# picture set at 80x25 and 160x50. Usage: bench/quality/run.sh [BUILD] [--quick]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=build
case "${1:-}" in
  ""|-*) ;;
  *) build=$1; shift ;;
esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here/../.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
targets=quality_render
# tyview gets a row of its own once it exists.
cmake --build "$build" --target help | grep -q '^tyview: ' && targets="$targets tyview"
# Build messages go to standard error: standard output is the table.
cmake --build "$build" -j 6 --target $targets >&2
export PYTHONDONTWRITEBYTECODE=1
exec /usr/bin/python3 "$here/quality.py" --build "$build" "$@"
