#!/usr/bin/env bash
# The installed program, away from the build tree: installs everything into a staging prefix,
# moves that prefix elsewhere, and runs from there the program on simulated channels, the board
# converter, and tarnix-scan on the installed emulators (board and multiplexer). Each must find
# its data and device libraries relative to itself, and none may write into the prefix: the tree
# is compared file by file before and after. What the program writes goes to the user's data
# folder under a home of the test's own.
#   test_installed_tree.sh BUILD_DIR VERSION
set -euo pipefail
build_dir="$1"
version="$2"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing may come from the build tree or the user running the test.
unset TARNIXQ_DATA_ROOT XDG_DATA_HOME XDG_CONFIG_HOME
export HOME="$work/home"
mkdir -p "$HOME"

cmake --install "$build_dir" --prefix "$work/stage/usr" >/dev/null
mv "$work/stage" "$work/moved"
prefix="$work/moved/usr"
cd "$work"   # no cur.ini in the working directory

# Every file with its kind, mode, size and content, every link with its target.
snapshot() {
    (cd "$work/moved" && find . -printf '%y %m %s %p -> %l\n' | LC_ALL=C sort &&
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum)
}
snapshot >"$work/before"

# --version: the project's version, without a display.
out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/tarnix-q" --version)"
[ "$out" = "tarnix-q $version" ] || fail "tarnix-q --version said '$out'"
for program in tarnix-scan tarnix-search tarnix-convert-r8 tarnix-results; do
    out="$("$prefix/bin/$program" --version)"
    [ "$out" = "$program $version" ] || fail "$program --version said '$out'"
done

# The program on simulated channels: the English translation comes from the data root, the
# board and comparison libraries (loaded at start, and for every frame's score) from the
# library root; frames flow. It is stopped as a service manager would stop it.
QT_QPA_PLATFORM=offscreen "$prefix/bin/tarnix-q" -r virtual -t virtual --en --debug \
    --screenshot-no-save-as-dialog >"$work/app.log" 2>&1 &
app=$!
for _ in $(seq 200); do
    grep -q "Frame rate" "$work/app.log" && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -TERM "$app" 2>/dev/null || true
status=0
wait "$app" || status=$?
cat "$work/app.log" >&2
[ "$status" -eq 0 ] || fail "tarnix-q ended with status $status"
grep -q "English translation installed" "$work/app.log" || fail "no translation from the data root"
grep -q "Frame rate" "$work/app.log" || fail "no frames on simulated channels"
[ -d "$HOME/.local/share/tarnix-q" ] || fail "the user's data folder was not made"

# The board converter, validating its output against the installed schema. The R8 pins name
# their multiplexer channels (carried over as they are) for the scan below.
cat >"$work/r8.json" <<'EOF'
{"elements": [{"is_manual": false, "pins": [
  {"x": 1, "y": 1, "multiplexer_output": {"module_number": 1, "channel_number": 1}},
  {"x": 2, "y": 1, "multiplexer_output": {"module_number": 1, "channel_number": 2}}]}]}
EOF
"$prefix/bin/tarnix-convert-r8" --source "$work/r8.json" --destination "$work/board.json" \
    --validate || fail "tarnix-convert-r8 failed"

# tarnix-scan through the installed emulators: references first, then a test run that passes.
emulators="$prefix/libexec/tarnix-q"
printf '1:1 resistor:1000\n1:2 diode\n' >"$work/rig.txt"
"$emulators/txmux_emulator" --link "$work/ttyMUX0" --chain A --state "$work/mux.state" \
    >"$work/mux.log" 2>&1 &
pids+=($!)
"$emulators/ivm_emulator" --link "$work/ttyIVM0" --rig "$work/rig.txt" \
    --mux-state "$work/mux.state" >"$work/ivm.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -e "$work/ttyMUX0" ] && [ -e "$work/ttyIVM0" ] && break
    sleep 0.1
done
[ -e "$work/ttyMUX0" ] && [ -e "$work/ttyIVM0" ] || fail "the emulators did not start"
printf '{"sampling_rate": 10000, "internal_resistance": 4750.0, "max_voltage": 5.0, %s\n' \
    '"probe_signal_frequency": 100}' >"$work/settings.json"
devices=(--measurer "com://$work/ttyIVM0" --mux "com://$work/ttyMUX0")
"$prefix/bin/tarnix-scan" "$work/board.json" "${devices[@]}" --reference \
    --settings "$work/settings.json" --output "$work/board.uzf" || fail "reference scan failed"
"$prefix/bin/tarnix-scan" "$work/board.uzf" "${devices[@]}" >"$work/scan.out" ||
    fail "test scan failed: $(cat "$work/scan.out")"
cat "$work/scan.out"
[ "$(grep -c '^pin ' "$work/scan.out")" -eq 2 ] || fail "not two pins scored"
# Both runs kept in the user's own results store, found by the installed tarnix-results.
"$prefix/bin/tarnix-results" list >"$work/list.out" || fail "tarnix-results list failed"
cat "$work/list.out"
[ "$(grep -c ' pass ' "$work/list.out")" -eq 2 ] || fail "not two runs kept"

snapshot >"$work/after"
diff -u "$work/before" "$work/after" >&2 || fail "the installed tree changed"
echo "installed tree: all checks passed"
