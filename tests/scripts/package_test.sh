#!/usr/bin/env bash
# The Debian package, installed into this machine: scripts/package.sh makes it
# from the build tree, lintian finds no error in it, `dpkg -i` installs it
# (its dependencies are already there: they are the build's), the installed
# programs answer from /usr/bin, the installed program shows the installed
# simulator's live data under Xvfb (scripts/run.sh's screenshot path) and
# finds its files where they were installed, and `dpkg --purge` leaves
# nothing of it: no file it listed, no folder it made.
#
# It installs into the machine, so it runs as root (or with sudo), outside
# CTest; scripts/test.sh runs it after CTest. A varen-diagnostics package
# already installed is left alone and the test refused.
#
# Arguments: the source tree and the configured build tree.
# Environment: VAREN_PACKAGE_SCREENSHOT keeps the installed program's
# screenshot in that file.
set -euo pipefail
top=$1
build=$2
name=varen-diagnostics
fail() { echo "FAIL: $*" >&2; exit 1; }

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "run as root (or install sudo): the test installs a package"
  sudo=(sudo)
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed'; then
  fail "$name is installed on this machine already; remove it first (dpkg --purge $name)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/varen-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    "${sudo[@]}" dpkg --purge "$name" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== package"
deb=$(VAREN_BUILD_DIR=$build "$top/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || fail "package.sh printed no package path (got '$deb')"
echo "$deb"

echo "== lintian"
# Errors fail; warnings and infos are printed for people to read.
lintian --info --display-info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.txt" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian found errors in $deb"
echo "lintian: $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings, $(grep -c '^I:' "$work/lintian.txt") infos"

echo "== dpkg -i"
# Every folder of the package that is not there yet must go with it again.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' > "$work/contents"
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || echo "$path"
done < "$work/contents" > "$work/new-paths"
"${sudo[@]}" dpkg -i "$deb"
installed=1
dpkg-query -L "$name" > "$work/files"
grep -qx /usr/bin/varen-diagnostics "$work/files" || fail "the package lists no /usr/bin/varen-diagnostics"

echo "== the installed programs"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/varen-diagnostics --version) || fail "varen-diagnostics --version failed"
[ "$version" = "$name $(dpkg-query -W -f='${Version}' "$name" | sed 's/-[^-]*$//')" ] || fail "varen-diagnostics --version printed '$version'"
echo "$version"
/usr/bin/varen-modsim --help | grep -q -- '--board' || fail "varen-modsim --help names no --board"

# The installed simulator, as the installed varen-cli lists it.
ports=$work/ports
mkdir -m 700 "$ports"
/usr/bin/varen-modsim --board kmx --port 207 --port-dir "$ports" > "$work/modsim.out" &
sim=$!
for _ in $(seq 100); do
  grep -q '^COM207 ' "$work/modsim.out" && break
  sleep 0.1
done
listed=$(VAREN_PORT_DIR=$ports /usr/bin/varen-cli ports) || { kill "$sim"; fail "varen-cli ports failed"; }
kill "$sim"; wait "$sim" || true
printf '%s\n' "$listed"
printf '%s\n' "$listed" | grep -q '^COM207	' || fail "varen-cli ports does not list the simulator's COM207"

echo "== the installed program under Xvfb, with the installed simulator"
shot=$work/installed-screenshot.png
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QUICK_BACKEND -u QMLSCENE_DEVICE -u QT_OPENGL -u QT_LOGGING_RULES \
      VAREN_RUN_NO_BUILD=1 VAREN_PROGRAM=/usr/bin/varen-diagnostics VAREN_MODSIM=/usr/bin/varen-modsim \
      VAREN_SCREENSHOT="$shot" "$top/tests/isolate.sh" "$top/scripts/run.sh" 2>&1) || { printf '%s\n' "$out"; fail "run.sh with the installed program failed"; }
printf '%s\n' "$out" | grep -E '^(Program data|Rendering|Screenshot)' || true
printf '%s\n' "$out" | grep -qxF "Screenshot: $shot" || { printf '%s\n' "$out"; fail "no screenshot"; }
printf '%s\n' "$out" | grep -qF "Screenshot: the stack view shows live data" || { printf '%s\n' "$out"; fail "the window showed no live data"; }
printf '%s\n' "$out" | grep -qxF "Program data: /usr/share/$name" || { printf '%s\n' "$out"; fail "the installed program looks for its files elsewhere"; }
for file in help/3305-OPM-07712.pdf moduledescriptors.xml; do
  grep -qxF "/usr/share/$name/$file" "$work/files" || fail "the package has no /usr/share/$name/$file"
done
[ "$(od -An -tx1 -N8 "$shot" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
if [ -n "${VAREN_PACKAGE_SCREENSHOT:-}" ]; then cp "$shot" "$VAREN_PACKAGE_SCREENSHOT"; fi

echo "== dpkg --purge"
"${sudo[@]}" dpkg --purge "$name"
installed=0
left=""
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # folders: below
  if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
done < "$work/files"
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then left="$left $path"; fi
done < "$work/new-paths"
[ -z "$left" ] || fail "left after dpkg --purge:$left"
dpkg-query -W "$name" >/dev/null 2>&1 && fail "dpkg still knows $name"
echo "PASS: the package ($(wc -l < "$work/files") paths installed, none left)"
