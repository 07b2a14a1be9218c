#!/usr/bin/env bash
# ./run.sh without a display: a stop request to the script (SIGTERM from a service manager,
# SIGINT, SIGHUP from a closed terminal) must reach the program, which ends in order on its
# virtual screen; only then is Xvfb stopped, and the script exits with the program's status.
# usage: test_run_sh_signals.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src="$1"
build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# TARGET "script": the signal goes to run.sh alone (kill PID). TARGET "group": to run.sh's
# whole process group, as `timeout`, a terminal's Ctrl+C or a closed terminal send it; the
# program must still get one stop request, not two (a second one ends it at once).
check_signal() {
  local sig="$1" target="$2" log="$work/run-$1-$2.log"
  local how=()
  # A session, and so a process group, of its own, which the test can signal whole.
  [ "$target" = group ] && how=(setsid)
  # No display: run.sh must start its own Xvfb.
  # Started from a script, a background job would ignore SIGINT from the start (and could not
  # trap it); as from a terminal, it must not.
  env --default-signal=INT -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BUILD_DIR="$build" \
    "${how[@]}" bash "$src/run.sh" --debug >"$log" 2>&1 &
  local pid=$!
  local display=""
  for _ in $(seq 1200); do
    if grep -q "Frame rate" "$log"; then break; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  display="$(sed -n 's/.*running under Xvfb (a virtual screen) on \(:[0-9]*\).*/\1/p' "$log")"
  if ! grep -q "Frame rate" "$log" || [ -z "$display" ]; then
    echo "FAIL [$sig to the $target]: the program did not start measuring under run.sh's Xvfb"; cat "$log"
    kill -9 "$pid" 2>/dev/null; failures=$((failures + 1)); return
  fi
  if [ "$target" = group ]; then kill -s "$sig" -- "-$pid"; else kill -s "$sig" "$pid"; fi
  local status=0
  wait "$pid" || status=$?
  local expected_line="SIGTERM received, closing"
  [ "$sig" = INT ] && expected_line="SIGINT received, closing"
  if [ "$status" -ne 0 ]; then
    echo "FAIL [$sig to the $target]: run.sh exited with $status, expected the program's 0"; cat "$log"
    failures=$((failures + 1)); return
  fi
  if ! grep -q "$expected_line" "$log"; then
    echo "FAIL [$sig to the $target]: the program was not asked to close ($expected_line)"; cat "$log"
    failures=$((failures + 1)); return
  fi
  if grep -qiE "XIO|could not connect to display|cannot connect to X" "$log"; then
    echo "FAIL [$sig to the $target]: the program lost its screen while closing"; cat "$log"
    failures=$((failures + 1)); return
  fi
  local n="${display#:}"
  if [ -e "/tmp/.X$n-lock" ] && kill -0 "$(tr -d ' ' <"/tmp/.X$n-lock")" 2>/dev/null; then
    echo "FAIL [$sig to the $target]: Xvfb $display still runs after run.sh ended"
    failures=$((failures + 1)); return
  fi
  echo "ok [$sig to the $target]: program closed in order, status 0, Xvfb $display stopped"
}

for target in script group; do
  for sig in TERM INT HUP; do check_signal "$sig" "$target"; done
done

echo "run.sh signals: $((6 - failures)) of 6 ok"
[ "$failures" -eq 0 ]
