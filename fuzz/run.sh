#!/bin/sh
# Runs every fuzzer of BUILD_DIR (configured with -DTY_BUILD_FUZZ=ON and clang)
# for SECONDS each. Crash inputs are kept in BUILD_DIR/fuzz-artifacts/.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -eu
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SECONDS" >&2; exit 2; }
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

cmake --build "$build" --target fuzz_options fuzz_events fuzz_decoder fuzz_save fuzz_image fuzz_font
mkdir -p "$build/fuzz-artifacts"
status=0
for name in options events decoder save image font; do
  exe="$build/fuzz/fuzz_$name"
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "fuzzing $name for $seconds s"
  # Output of the code under test (messages on stdout and stderr) is closed;
  # libFuzzer and the sanitizers still report.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-artifacts/$name-" \
      "$corpus" "$here/corpus/$name" || status=1
done
exit $status
