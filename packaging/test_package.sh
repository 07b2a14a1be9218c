#!/usr/bin/env bash
# The Debian packages of this build tree: scripts/package.sh builds them and runs lintian (an
# error fails it); then the package lists are checked for what a user needs and for what must
# not be there, and the menu entry, the AppStream metainfo and the manual pages are checked by
# the distribution's own validators.
#   test_package.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir="$1"
build_dir="$2"
version="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

BUILD_DIR="$build_dir" OUT_DIR="$work" bash "$source_dir/scripts/package.sh"
arch="$(dpkg --print-architecture)"
main="$work/tarnix-q_${version}_${arch}.deb"
emulators="$work/tarnix-q-emulators_${version}_${arch}.deb"
[ -f "$main" ] && [ -f "$emulators" ] || fail "package files missing: $(ls "$work")"

dpkg-deb -c "$main" | awk '{print $6}' | sed 's|^\./|/|' >"$work/main.list"
dpkg-deb -c "$emulators" | awk '{print $6}' | sed 's|^\./|/|' >"$work/emulators.list"
echo "--- tarnix-q"; cat "$work/main.list"
echo "--- tarnix-q-emulators"; cat "$work/emulators.list"

multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
libs="/usr/lib/$multiarch/tarnix-q/txcore"
for path in /usr/bin/tarnix-q /usr/bin/tarnix-scan /usr/bin/tarnix-search \
    /usr/bin/tarnix-convert-r8 /usr/bin/tarnix-results \
    /usr/share/tarnix-q/txcore/doc/ufiv.schema.json \
    /usr/share/tarnix-q/txcore/ivmeasurer/cur.ini \
    /usr/share/tarnix-q/tarnix_q/gui/super_translate_en.qm \
    /usr/share/tarnix-q/tarnix_q/audio/1.wav \
    "$libs/ivmeasurer/vortan/ivm-debian/libivm.so" \
    "$libs/ivmeasurer/pellix/ivm-debian/libivm.so" \
    "$libs/measurementmanager/ivcmp-debian/libivcmp.so" \
    "$libs/analogmultiplexer/txmux/txmux-debian/libtxmux.so" \
    /usr/share/applications/tarnix-q.desktop \
    /usr/share/metainfo/invalid.tarnix_q.TarnixQ.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/tarnix-q.svg \
    /usr/share/icons/hicolor/48x48/apps/tarnix-q.png \
    /usr/share/icons/hicolor/256x256/apps/tarnix-q.png \
    /usr/share/man/man1/tarnix-q.1.gz /usr/share/man/man1/tarnix-scan.1.gz \
    /usr/share/man/man1/tarnix-search.1.gz /usr/share/man/man1/tarnix-convert-r8.1.gz \
    /usr/share/man/man1/tarnix-results.1.gz \
    /usr/lib/udev/rules.d/70-tarnix-q.rules /usr/lib/systemd/user/tarnix-q-kiosk.service \
    /usr/share/doc/tarnix-q/copyright /usr/share/doc/tarnix-q/changelog.gz; do
    grep -qx "$path" "$work/main.list" || fail "tarnix-q lacks $path"
done
for path in /usr/libexec/tarnix-q/ivm_emulator /usr/libexec/tarnix-q/txmux_emulator \
    /usr/share/doc/tarnix-q-emulators/copyright; do
    grep -qx "$path" "$work/emulators.list" || fail "tarnix-q-emulators lacks $path"
done
# Only user programs in bin/, no tests, benchmarks or demos anywhere.
bin="$(grep '^/usr/bin/.' "$work/main.list" | LC_ALL=C sort | tr '\n' ' ')"
[ "$bin" = "/usr/bin/tarnix-convert-r8 /usr/bin/tarnix-q /usr/bin/tarnix-results /usr/bin/tarnix-scan /usr/bin/tarnix-search " ] ||
    fail "bin/ holds: $bin"
! grep -E '/(test|bench)_[a-z0-9_]+$|ivcplot_demo|ivcplot_icons|make_sounds|harness' \
    "$work/main.list" "$work/emulators.list" ||
    fail "a test, benchmark or demo is packed"
grep -q '^/usr/bin/' "$work/emulators.list" && fail "the emulators are not user programs"

# Depends from the libraries the programs link (dpkg-shlibdeps), and the emulators need the
# program's own package.
depends="$(dpkg-deb -f "$main" Depends)"
for library in libqt5widgets5 libqwt-qt5-6 libzip4 libsndfile1 libqt5sql5 libqt5sql5-sqlite; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ "$(dpkg-deb -f "$emulators" Depends)" == *"tarnix-q (= $version)"* ]] ||
    fail "tarnix-q-emulators does not depend on tarnix-q $version"

mkdir "$work/root"
dpkg-deb -x "$main" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/tarnix-q.desktop" ||
    fail "desktop entry rejected"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/"*.metainfo.xml ||
    fail "metainfo rejected"
for page in "$work/root/usr/share/man/man1/"*.1.gz; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 \
        >/dev/null)"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The instrument's user unit, as systemd reads it. Its ExecStart names the program bare (found
# in /usr/bin once installed); here it is pointed at the unpacked program, so that systemd
# checks the unit and not whether the package is installed on this machine.
if command -v systemd-analyze >/dev/null; then
    unit="$work/tarnix-q-kiosk.service"
    sed "s|^ExecStart=tarnix-q |ExecStart=$work/root/usr/bin/tarnix-q |" \
        "$work/root/usr/lib/systemd/user/tarnix-q-kiosk.service" >"$unit"
    grep -q "^ExecStart=$work/root/usr/bin/tarnix-q --window embedded --full-screen$" "$unit" ||
        fail "the unit does not start the built-in-screen window full-screen"
    grep -qx "Restart=on-failure" "$unit" || fail "the unit does not restart on failure only"
    mkdir -m 700 "$work/runtime"
    verdict="$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify --man=no "$unit" 2>&1)" ||
        fail "systemd-analyze: $verdict"
    [ -z "$verdict" ] || fail "systemd-analyze: $verdict"
fi
echo "packages: all checks passed"
