#!/usr/bin/env bash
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
# The test runs as a session of its own (setsid), so that what it leaves
# running when it ends, or when it crashes before it could stop them (a
# simulator, say), goes with it instead of holding CTest's output pipe open
# for ever. A signal to this script goes on to the test.
exec 3<&0
setsid "$@" 0<&3 3<&- &
test=$!
exec 3<&-
trap 'kill -s TERM -- "-$test" 2>/dev/null' INT TERM HUP
while :; do
  wait "$test"
  rc=$?
  kill -0 "$test" 2>/dev/null || break # wait was only interrupted by a signal
done
# What is left of the session: /proc/<pid>/stat holds "pid (name) state
# ppid pgrp session ...". A web engine's helpers end on their own just
# after their program: what is still there 10 s later was left running.
session_left() {
  left=()
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null < "$stat" || continue
    fields=(${line##*) })
    [ "${fields[3]}" = "$test" ] && left+=("${line%%) *})")
  done
  [ ${#left[@]} -gt 0 ]
}
for _ in $(seq 100); do
  session_left || break
  sleep 0.1
done
if session_left; then
  echo "isolate.sh: the test left these running; they are stopped: ${left[*]}" >&2
  kill -s KILL -- "-$test" 2>/dev/null
fi
rm -rf "$root"
exit $rc
