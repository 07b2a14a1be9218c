#!/usr/bin/env bash
# Builds the project (Release) and runs every benchmark program, printing their figures.
# Usage: bench/run.sh [benchmark-filter-regex]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BENCH_BUILD_DIR:-$root/build-bench}"
BUILD_DIR="$build_dir" bash "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTX_BUILD_TESTS=OFF >&2
export TARNIXQ_DATA_ROOT="$build_dir/bin"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for b in "$build_dir"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="${1:-.}" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
done
