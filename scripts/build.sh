#!/usr/bin/env bash
# Configures and builds the project into BUILD_DIR (default: build/). Extra arguments are
# passed to cmake at configure time, e.g. scripts/build.sh -DTX_SANITIZE=ON.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

if [ ! -f "$build_dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja "$@"
fi
cmake --build "$build_dir" -- -j"$(nproc)"
