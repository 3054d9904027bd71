#!/usr/bin/env bash
# Runs a QtTest program whose functions build on each other (they share one
# live module, connected once) as one CTest entry, and ends its output with a
# line naming each function that failed, so the entry's last line says which
# case it was. A program that stops without a FAIL line (a crash) is named
# with the last function it reported on.
#
#   qtestsequence.sh <command...>
set -uo pipefail
log=$(mktemp "${TMPDIR:-/tmp}/qtestsequence.XXXXXX")
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0
failed=$(sed -n 's/^FAIL!  : \([^ ]*([^)]*)\).*/\1/p' "$log" | uniq | paste -sd ' ' -)
if [ -n "$failed" ]; then
  echo "failed: $failed"
else
  last=$(sed -n 's/^[A-Z!]* *: \([A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$log" | tail -n 1)
  echo "failed: ended with status $status${last:+ in or after $last}"
fi
exit "$status"
