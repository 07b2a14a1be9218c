#!/usr/bin/env bash
# Time from the start of the program to its first drawn frame (two simulated channels,
# offscreen platform), as the program itself logs it with --debug.
# Usage: bench/bench_startup.sh [build dir] [runs, default 9]
# Prints every run and the median in milliseconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-9}"
exe="$build/bin/tarnix-q"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

figures=()
for i in $(seq "$runs"); do
  log="$work/log-$i"
  QT_QPA_PLATFORM=offscreen TARNIXQ_DATA_ROOT="$build/bin" "$exe" -r virtual -t virtual \
      --no-sound --screenshot-no-save-as-dialog --debug 2>"$log" &
  pid=$!
  for _ in $(seq 300); do
    grep -q "First frame drawn" "$log" && break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  ms="$(sed -n 's/.*First frame drawn \([0-9]*\) ms after start.*/\1/p' "$log")"
  if [ -z "$ms" ]; then echo "run $i: no first frame within 15 s" >&2; cat "$log" >&2; exit 1; fi
  echo "run $i: $ms ms"
  figures+=("$ms")
done
printf '%s\n' "${figures[@]}" | sort -n | awk '{a[NR]=$1} END {print "median_ms_start_to_first_frame " a[int((NR+1)/2)]}'
