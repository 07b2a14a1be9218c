#!/usr/bin/env bash
# Installs every Debian package the project needs, only those that are missing.
# Safe to run again and again; it asks nothing.
set -euo pipefail

PACKAGES=(
  # build tools
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev ccache lld
  # Qt 5 and Qwt
  qtbase5-dev qttools5-dev qttools5-dev-tools libqt5serialport5-dev libqt5svg5-dev
  libqwt-qt5-dev
  # libraries
  nlohmann-json3-dev rapidjson-dev libvalijson-dev libzip-dev zipcmp zipmerge ziptool libspdlog-dev
  libcli11-dev libinih-dev libsndfile1-dev
  libxmlrpc-core-c3-dev
  # the results store: Qt SQL's SQLite and PostgreSQL drivers; a PostgreSQL server for its tests
  libqt5sql5-sqlite libqt5sql5-psql postgresql
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # reports read back as a reader sees them (pdftotext, pdftoppm, pdfimages)
  poppler-utils
  # running without a display, sound, screenshots
  xvfb xauth alsa-utils x11-utils imagemagick fonts-dejavu-core
  # the Debian package (scripts/package.sh) and its checks
  dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db systemd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
