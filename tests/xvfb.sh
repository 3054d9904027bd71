#!/bin/sh
# Runs a program on an X server of its own (the tests, and scripts/run.sh and
# scripts/bench.sh without a display). Xvfb picks a free display itself
# and tells which (-displayfd), so programs started side by side never race
# for one number as with `xvfb-run -a`. The program's exit status is this
# script's; the server ends with it.
#   usage: xvfb.sh [-s "SERVER ARGUMENTS"] PROGRAM [ARGUMENT...]
set -u
server="-screen 0 1280x1024x24"
if [ "${1:-}" = "-s" ]; then
  server=$2
  shift 2
fi
dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1
xvfb=
finish() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap 'finish; exit 143' INT TERM
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $server 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
tries=0
until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ $tries -ge 200 ]; then
    echo "xvfb.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    finish
    exit 1
  fi
  tries=$((tries + 1))
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$dir/display")
export DISPLAY
"$@"
rc=$?
finish
exit $rc
