#!/usr/bin/env bash
# The test seams stay out of a build without tests: the files that hold a seam, compiled as a
# package build compiles them (TX_TEST_SEAMS undefined), carry none of the seams' variable
# names, while the program of this test build does (so that the search itself is shown to work).
#   test_release_seams.sh PROGRAM RELEASE_OBJECT...
set -euo pipefail
program="$1"
shift
names=(TARNIXQ_WINDOW_SCRIPT TARNIXQ_PORT_DIALOG_SCRIPT TARNIXQ_MESSAGE_BOX_AUTO_CLOSE_MS)
status=0
for name in "${names[@]}"; do
    grep -qaF "$name" "$program" || { echo "FAIL: $program lacks $name" >&2; status=1; }
    for object in "$@"; do
        if grep -qaF "$name" "$object"; then
            echo "FAIL: $name compiled into $object without TX_TEST_SEAMS" >&2
            status=1
        fi
    done
done
[ $# -ge 3 ] || { echo "FAIL: expected the three objects, got $#" >&2; status=1; }
exit $status
