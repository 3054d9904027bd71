#!/bin/sh
# isolate.sh hands on the test's exit status; what the test left running
# (here a process that would run for ever) it stops and names, and a test
# that leaves nothing gets no such line. Argument: tests/isolate.sh.
set -u
isolate=$1
failed=0
marker="sleep 9$$"
note="isolate.sh: the test left these running; they are stopped:"

out=$("$isolate" sh -c "$marker & exit 3" 2>&1)
rc=$?
[ "$rc" -eq 3 ] || { echo "FAIL: exit status $rc, not 3"; failed=1; }
printf '%s\n' "$out" | grep -q "^$note [0-9]* (sleep)$" ||
  { echo "FAIL: the leftover was not named:"; printf '%s\n' "$out"; failed=1; }
for cmdline in /proc/[0-9]*/cmdline; do
  if tr '\0' ' ' 2>/dev/null < "$cmdline" | grep -qx "$marker "; then
    echo "FAIL: ${cmdline%/cmdline} still runs"; failed=1
  fi
done

out=$("$isolate" sh -c "sleep 0 & wait; exit 0" 2>&1)
rc=$?
[ "$rc" -eq 0 ] || { echo "FAIL: exit status $rc, not 0"; failed=1; }
[ -z "$out" ] || { echo "FAIL: a test that left nothing got:"; printf '%s\n' "$out"; failed=1; }

[ "$failed" = 0 ] && echo "PASS: isolate.sh"
exit $failed
