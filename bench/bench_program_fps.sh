#!/usr/bin/env bash
# The whole program on two emulated boards (ivm_emulator on pseudo-terminals) on the offscreen
# platform, at one probe frequency: the program's own frame-rate log line (--debug), its CPU
# share (the emulators not counted) and its resident memory.
# Usage: bench/bench_program_fps.sh [build dir] [frequency: 1hz|10hz|100hz|1khz|10khz|100khz]
#                                   [seconds, default 30] [memory samples, default 0]
# Prints the median and the range of the per-second frame rates, the median frame period
# that follows from them, the CPU share over the run and, with memory samples, the resident
# set size once a minute for that many minutes after the CPU window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
frequency="${2:-100hz}"
seconds="${3:-30}"
minutes="${4:-0}"
bin="$build/bin"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/ivm_emulator" --link "$work/ttyACM0" --component resistor:1000 &
pids+=("$!")
"$bin/ivm_emulator" --link "$work/ttyACM1" --component diode &
pids+=("$!")
for link in "$work/ttyACM0" "$work/ttyACM1"; do
  for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.05; done
  [ -e "$link" ] || { echo "no board at $link" >&2; exit 1; }
done

# The frequency is chosen as the operator does, with its button.
if [ "$frequency" != 100hz ]; then
  printf 'wait_frames 1\nclick radio_button_frequency_%s\n' "$frequency" >"$work/script"
else
  printf 'wait_frames 1\n' >"$work/script"
fi
cd "$work"
QT_QPA_PLATFORM=offscreen TARNIXQ_DATA_ROOT="$bin" TARNIXQ_WINDOW_SCRIPT="$work/script" \
  "$bin/tarnix-q" -r "com://$work/ttyACM0" -t "com://$work/ttyACM1" --debug --no-sound \
  --screenshot-no-save-as-dialog 2>"$work/log" &
pid=$!
pids+=("$pid")
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

sleep 5  # start-up, opening the boards and the mode change are not part of the steady state
lines0=$(grep -c 'Frame rate:' "$work/log" || true)
t0=$(date +%s.%N); c0=$(cpu_ticks)
sleep "$seconds"
t1=$(date +%s.%N); c1=$(cpu_ticks)
echo "build $build frequency $frequency over ${seconds}s"
tail -n +"$((lines0 + 1))" <(grep 'Frame rate:' "$work/log") |
  sed -E 's/.*Frame rate: ([0-9.]+) fps.*/\1/' | sort -g |
  awk '{v[NR] = $1} END {
    if (NR == 0) { print "no frame-rate line"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "fps_median %.1f (min %.1f, max %.1f, %d lines); frame_period_median_ms %.1f\n", m, v[1], v[NR], NR, 1000 / m
  }'
awk -v c0="$c0" -v c1="$c1" -v hz="$ticks" -v t0="$t0" -v t1="$t1" \
  'BEGIN {printf "cpu_percent_of_one_core %.1f\n", 100 * (c1 - c0) / hz / (t1 - t0)}'
echo "rss_kib $(rss_kib)"
for m in $(seq 1 "$minutes"); do
  sleep 60
  echo "rss_kib_after_${m}min $(rss_kib)"
done
grep -E 'ERROR|Unexpected' "$work/log" | head -5 || true
