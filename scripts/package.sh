#!/usr/bin/env bash
# Builds the Debian packages tarnix-q and tarnix-q-emulators (CPack's DEB generator, from the
# install rules) and checks them with lintian, which fails on errors.
#   scripts/package.sh            packages of a release build in build-package/, without tests
#   BUILD_DIR=build scripts/package.sh     packages of an existing build tree
# OUT_DIR (default: the repository folder) receives tarnix-q_<version>_<arch>.deb and
# tarnix-q-emulators_<version>_<arch>.deb. Install with: apt install ./tarnix-q_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-package}"
out_dir="${OUT_DIR:-$root}"

bash "$root/scripts/setup.sh"
if [ ! -f "$build_dir/build.ninja" ]; then
  # The distribution's hardening flags, as a Debian package build takes them (stack
  # protector, fortified functions, full RELRO); CMake reads CFLAGS, CXXFLAGS and LDFLAGS.
  cd "$root"
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS" \
    cmake -S "$root" -B "$build_dir" -G Ninja -DBUILD_TESTING=OFF
fi
cmake --build "$build_dir" -- -j"$(nproc)"
# A tree built without tests must not carry the test seams (the window script can write, move
# and copy files): their variable names are not in the program. A test tree (test_package.sh
# packs build/) has them on purpose.
if ! grep -q '^#define TX_TEST_SEAMS' "$build_dir/generated/tarnix_q/test_seams.h"; then
  for name in TARNIXQ_WINDOW_SCRIPT TARNIXQ_PORT_DIALOG_SCRIPT TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS; do
    if grep -qaF "$name" "$build_dir/bin/tarnix-q"; then
      echo "package.sh: the test seam $name is compiled into a build without tests" >&2
      exit 1
    fi
  done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# cpack packs the install rules into a staging folder of its own; the build tree is not touched.
(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log") || {
  cat "$work/cpack.log" >&2
  exit 1
}
mkdir -p "$out_dir"
debs=()
for deb in "$work"/*.deb; do
  cp "$deb" "$out_dir/"
  debs+=("$out_dir/$(basename "$deb")")
done
[ ${#debs[@]} -gt 0 ] || { echo "package.sh: cpack made no package" >&2; exit 1; }

# Warnings are shown; the ones the packages are known to have are explained in
# packaging/lintian-overrides. Errors fail the script.
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >&2
printf '%s\n' "${debs[@]}"
