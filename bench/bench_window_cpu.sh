#!/usr/bin/env bash
# CPU use and resident memory of the whole program in the compare tab (two simulated
# channels, 100 Hz probe) on the offscreen platform.
# Usage: bench/bench_window_cpu.sh [build dir] [cpu seconds, default 60] [memory minutes, default 10]
# Prints the CPU share over the CPU window and the resident set size every minute.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
cpu_seconds="${2:-60}"
minutes="${3:-10}"
exe="$build/bin/tarnix-q"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

cd "$work"
QT_QPA_PLATFORM=offscreen TARNIXQ_DATA_ROOT="$build/bin" "$exe" -r virtual -t virtual --no-sound \
    --screenshot-no-save-as-dialog 2>"$work/log" &
pid=$!
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$pid/status"; }

sleep 5  # start-up is not part of the steady state
t0=$(date +%s.%N); c0=$(cpu_ticks)
sleep "$cpu_seconds"
t1=$(date +%s.%N); c1=$(cpu_ticks)
awk -v c0="$c0" -v c1="$c1" -v hz="$ticks" -v t0="$t0" -v t1="$t1" -v s="$cpu_seconds" 'BEGIN {printf "cpu_percent %.1f over %ss\n", 100 * (c1 - c0) / hz / (t1 - t0), s}'
echo "rss_kib_at_1min $(rss_kib)"
for m in $(seq 2 "$minutes"); do
  sleep 60
  echo "rss_kib_at_${m}min $(rss_kib)"
done
