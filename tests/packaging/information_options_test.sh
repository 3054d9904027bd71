#!/bin/sh
# --help and --version of the three programs, without a display: each prints
# and exits 0 at once, starting nothing (no window, no port). Arguments: the
# program, the simulator and the command line, as built.
set -u
program=$1
modsim=$2
cli=$3
version=$4
failed=0

check() { # expected first line (a prefix), then the command line
  expected=$1; shift
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$@" 2>&1)
  rc=$?
  first=$(printf '%s\n' "$out" | head -n 1)
  if [ "$rc" -ne 0 ]; then
    echo "FAIL: $* exited with $rc:"; printf '%s\n' "$out"; failed=1
  elif [ "${first#"$expected"}" = "$first" ]; then
    echo "FAIL: $* printed \"$first\" first, not \"$expected...\""; failed=1
  fi
}

check "varen-diagnostics $version" "$program" --version
check "Usage: $program [options]" "$program" --help
check "Usage: $program [options]" "$program" -h
# Qt's own options around them are Qt's, and do not hide them.
check "varen-diagnostics $version" "$program" -platform offscreen --version
check "Usage: $program [options]" "$program" -reverse -stylesheet x.qss --help
check "varen-modsim $version" "$modsim" --version
check "varen-modsim:" "$modsim" --help
check "varen-cli $version" "$cli" --version
check "Usage: varen-cli" "$cli" --help

# The web engine's own switch --v=N is not --version: the program starts (and
# without a display cannot, so it fails instead of printing a version).
out=$(sh -c '"$@" 2>&1' sh env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" --v=1 2>&1)
case $out in "varen-diagnostics $version"*) echo "FAIL: --v=1 was taken for --version"; failed=1 ;; esac

# The help names both options.
for option in --help --version; do
  env -u DISPLAY "$program" --help | grep -q -- "$option" || { echo "FAIL: varen-diagnostics --help names no $option"; failed=1; }
done

[ "$failed" -eq 0 ] && echo "PASS: --help and --version"
exit "$failed"
