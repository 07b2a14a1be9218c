#!/usr/bin/env bash
# Builds Tarnix Q and starts it. Options are passed to the program (./run.sh -h lists them).
# With no device named, both channels are simulated (-r virtual -t virtual); with
# RUN_PORT_DIALOG=1 the program asks for the two ports in its port selection dialog instead.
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
if [ $named_device -eq 0 ] && [ "${RUN_PORT_DIALOG:-0}" != 1 ]; then
  args=(-r virtual -t virtual "${args[@]}")
fi

# The program file is tarnix-q: the folder beside it, tarnix_q/, holds its data files.
exe="${BUILD_DIR:-$root/build}/bin/tarnix-q"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$exe" "${args[@]}"
fi

# Xvfb runs in a session of its own: Ctrl+C must reach the program alone, which then ends in
# order while its screen is still there (xvfb-run keeps the server in the terminal's process
# group, so the interrupt killed the screen under the program).
n=99
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
echo "run.sh: no display found, running under Xvfb (a virtual screen) on :$n" >&2
xauth_dir="$(mktemp -d)"
export XAUTHORITY="$xauth_dir/Xauthority"
touch "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add ":$n" . "$(mcookie)"
setsid Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp -auth "$XAUTHORITY" >/dev/null 2>&1 &
xvfb_pid=$!
stop_xvfb() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$xauth_dir"
}
trap stop_xvfb EXIT
for _ in $(seq 100); do
  if xdpyinfo -display ":$n" >/dev/null 2>&1; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then echo "run.sh: Xvfb failed to start" >&2; exit 1; fi
  sleep 0.1
done

# The program runs as a child that this script waits for. A stop request to the script (a
# service manager's SIGTERM, Ctrl+C, a closed terminal's SIGHUP) is passed on to the program,
# which then ends in order while its screen is still there; only after it has ended is Xvfb
# stopped, and the script exits with the program's status.
# The program gets a process group of its own (job control on for this one start): a signal
# sent to the script's whole group (timeout, a terminal's Ctrl+C or hang-up) then reaches the
# program once, through the script, and not a second time directly, which it would take as
# the second request that ends a hanging shutdown at once.
set -m
DISPLAY=":$n" "$exe" "${args[@]}" &
program_pid=$!
set +m
forward() { kill -s "$1" "$program_pid" 2>/dev/null || true; }
trap 'forward TERM' TERM
trap 'forward INT' INT
# The program ends in order on SIGTERM and SIGINT; a hang-up asks for the same orderly end.
trap 'forward TERM' HUP
status=0
while true; do
  wait "$program_pid" && status=0 || status=$?
  # A trapped signal ends wait early (status > 128) while the program is still shutting down.
  if ! kill -0 "$program_pid" 2>/dev/null; then break; fi
done
if [ "$status" -gt 128 ]; then
  # The program ended just as a signal arrived: its own status is still to be collected
  # (127 means it was collected already, and the status above is the program's).
  again=0
  wait "$program_pid" 2>/dev/null && again=0 || again=$?
  if [ "$again" -ne 127 ]; then status=$again; fi
fi
exit "$status"
