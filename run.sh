#!/usr/bin/env bash
# Builds Tarnix Q and starts it. Options are passed to the program (./run.sh -h lists them).
# With no device named, both channels are simulated (-r virtual -t virtual).
# Without a display the program runs under Xvfb, and says so.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$root/scripts/build.sh" >&2

args=("$@")
named_device=0
for a in "${args[@]}"; do
  case "$a" in
    -[arcbt]*|--reference-oscilloscope|--test-oscilloscope|\
    --reference-oscilloscope=*|--test-oscilloscope=*) named_device=1 ;;
    -h|--help) named_device=1 ;;
  esac
done
if [ $named_device -eq 0 ]; then
  args=(-r virtual -t virtual "${args[@]}")
fi

# The program file is tarnix-q: the folder beside it, tarnix_q/, holds its data files.
exe="${BUILD_DIR:-$root/build}/bin/tarnix-q"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display found, running under Xvfb (a virtual screen)" >&2
  exec xvfb-run -a -s "-screen 0 1366x768x24" "$exe" "${args[@]}"
fi
exec "$exe" "${args[@]}"
