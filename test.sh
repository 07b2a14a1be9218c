#!/usr/bin/env bash
# Builds Tarnix Q with its tests and runs the whole test suite through CTest.
# Extra arguments go to ctest (e.g. ./test.sh -R txcore). BUILD_DIR picks the build folder;
# CMAKE_ARGS adds configure options (e.g. CMAKE_ARGS=-DTX_SANITIZE=ON for a sanitizer build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
# shellcheck disable=SC2086
BUILD_DIR="$build_dir" bash "$root/scripts/build.sh" ${CMAKE_ARGS:-}
cd "$build_dir"
ctest --output-on-failure --timeout 600 "$@"
