#!/usr/bin/env bash
# Builds Tarnix Q and runs it on two emulated measurer boards instead of simulated channels:
# two ivm_emulator processes publish their serial lines as links in a temporary folder (no
# root needed), the program measures them through our board library, and the emulators are
# stopped when the program ends (also on Ctrl+C).
#
# Usage: scripts/run-emulated.sh [--dialog] [program options]
#   --dialog   start the program without device options: the port selection dialog offers
#              the two emulated boards (the dialog looks in the temporary folder, not /dev)
# Environment: EMULATOR_A, EMULATOR_B: extra options of each emulator (e.g. "--firmware 0.9.0"
# for a board whose firmware the program does not accept, "--debug" to log each request).
#
# Unplug a board while the program runs: kill the emulator (its pid is printed); plug it back:
# start it again with the printed command line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/build.sh" >&2
bin="${BUILD_DIR:-$root/build}/bin"

dialog=0
if [ "${1:-}" = "--dialog" ]; then
  dialog=1
  shift
fi

links="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$links"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Different components on the two channels, so that the score is not 0.
# shellcheck disable=SC2206
emulator_a=("$bin/ivm_emulator" --link "$links/ttyACM0" --component resistor:1000 ${EMULATOR_A:-})
# shellcheck disable=SC2206
emulator_b=("$bin/ivm_emulator" --link "$links/ttyACM1" --component diode ${EMULATOR_B:-})
for command in emulator_a emulator_b; do
  declare -n emulator="$command"
  "${emulator[@]}" &
  pids+=("$!")
  echo "run-emulated.sh: ${emulator[*]} (pid $!)" >&2
done
for link in "$links/ttyACM0" "$links/ttyACM1"; do
  for _ in $(seq 100); do
    [ -e "$link" ] && break
    sleep 0.05
  done
  [ -e "$link" ] || { echo "run-emulated.sh: no board appeared at $link" >&2; exit 1; }
done

status=0
if [ $dialog -eq 1 ]; then
  TARNIXQ_DEV_DIR="$links" RUN_PORT_DIALOG=1 bash "$root/run.sh" "$@" || status=$?
else
  bash "$root/run.sh" -r "com://$links/ttyACM0" -t "com://$links/ttyACM1" "$@" || status=$?
fi
exit "$status"
