#!/bin/sh
# scripts/run.sh without a display, on a tree that is already built: it must
# exit 0 and print the path of a screenshot that is a real PNG of the window.
# Under Xvfb (software OpenGL only) the program renders with Qt Quick's
# software backend and says so.
# Arguments: the source tree and the build tree.
set -u
top=$1
build=$2
shot=${VAREN_TEST_ROOT:-${TMPDIR:-/tmp}}/run-screenshot.png
rm -f "$shot"

fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QUICK_BACKEND -u QMLSCENE_DEVICE -u QT_OPENGL VAREN_RUN_NO_BUILD=1 VAREN_BUILD_DIR="$build" VAREN_SCREENSHOT="$shot" \
      "$top/scripts/run.sh" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] || fail "run.sh exited with $rc"
printf '%s\n' "$out" | grep -qxF "Screenshot: $shot" || fail "run.sh did not print the screenshot's path"
[ -f "$shot" ] || fail "no file at $shot"
printf '%s\n' "$out" | grep -q '^Rendering: Qt Quick software backend' || fail "the program did not choose Qt Quick's software backend under Xvfb"

magic=$(od -An -tx1 -N8 "$shot" | tr -d ' \n')
[ "$magic" = "89504e470d0a1a0a" ] || fail "not a PNG (starts $magic)"
# IHDR: width and height as big-endian 32-bit numbers at bytes 16 and 20.
# shellcheck disable=SC2046 # the eight numbers become $1 to $8
set -- $(od -An -tu1 -j16 -N8 "$shot")
width=$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))
height=$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))
[ "$width" -ge 960 ] && [ "$height" -ge 540 ] || fail "picture is only ${width}x${height}"
size=$(wc -c < "$shot")
[ "$size" -gt 10000 ] || fail "picture has only $size bytes"
echo "PASS: ${width}x${height}, $size bytes"
