#!/bin/sh
# Runs one test program in a private home: its own HOME, XDG folders and
# port directory, removed afterwards, so tests never touch a user's settings
# and can run side by side.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/varen-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime" "$root/ports"
chmod 700 "$root/runtime" "$root/ports"
# Read only by programs built with sanitizers: stop at the first report, and
# the suppressions (each names what it covers).
tests=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$tests/sanitizers/tsan.supp}"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_RUNTIME_DIR="$root/runtime" VAREN_PORT_DIR="$root/ports" VAREN_TEST_ROOT="$root"
"$@"
rc=$?
rm -rf "$root"
exit $rc
