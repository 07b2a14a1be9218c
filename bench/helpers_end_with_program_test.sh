#!/usr/bin/env bash
# The benchmarks that start a device emulator leave none behind, however they end: --help, a
# bad option, SIGTERM or SIGKILL while an emulator runs. Every run is marked by an environment
# variable that its children inherit; once the program has ended no process may carry the
# mark. Usage: helpers_end_with_program_test.sh BIN_DIR
set -u
bin="$1"
failures=0
serial=0

# How many processes carry the mark (the program itself included while it runs).
marked() {
    grep -lsz "^TX_HELPER_CHECK=$1\$" /proc/[0-9]*/environ 2>/dev/null | wc -l
}

# Waits (bounded) until no process carries the mark; false if some still do.
none_left() {
    for _ in $(seq 100); do
        [ "$(marked "$1")" -eq 0 ] && return 0
        sleep 0.1
    done
    return 1
}

check() {  # what, mark, count before
    if none_left "$2"; then
        echo "ok: $1"
    else
        echo "FAILED: $1 left $(marked "$2") process(es) behind (before: $3)"
        grep -lsz "^TX_HELPER_CHECK=$2\$" /proc/[0-9]*/environ 2>/dev/null |
            sed 's|/proc/\([0-9]*\)/environ|\1|' | xargs -r ps -o pid,args -p
        failures=$((failures + 1))
    fi
}

# An early exit: the program ends on its own.
early_exit() {  # program, arguments...
    serial=$((serial + 1))
    local mark="$$-$serial" before
    before=$(marked "$mark")
    TX_HELPER_CHECK="$mark" "$bin/$1" "${@:2}" >/dev/null 2>&1
    check "$1 $*" "$mark" "$before"
}

# Stopped by a signal once an emulator of its own runs.
stopped() {  # signal, program, arguments...
    serial=$((serial + 1))
    local mark="$$-$serial" before pid
    before=$(marked "$mark")
    TX_HELPER_CHECK="$mark" "$bin/$2" "${@:3}" >/dev/null 2>&1 &
    pid=$!
    # Seen once is enough: a program may end one emulator and start the next between looks.
    local seen=0
    for _ in $(seq 300); do
        if [ "$(marked "$mark")" -ge 2 ]; then
            seen=1
            break
        fi
        sleep 0.1
    done
    if [ "$seen" -eq 0 ]; then
        echo "FAILED: $2 started no helper within 30 s"
        failures=$((failures + 1))
    fi
    kill "-$1" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    check "$2 stopped by SIG$1" "$mark" "$before"
}

if [ -x "$bin/bench_asa" ]; then
    early_exit bench_asa --help
    early_exit bench_asa --no-such-option
    stopped TERM bench_asa
    stopped KILL bench_asa
fi
early_exit bench_vortan --help
stopped TERM bench_vortan
early_exit bench_pellix --help
stopped TERM bench_pellix
stopped TERM bench_ivm
stopped KILL bench_scan
stopped TERM bench_boards

[ "$failures" -eq 0 ]
