#!/usr/bin/env bash
# The Debian package users get, installed into a private root: the package
# is the one scripts/package.sh makes in a folder of its own (Release,
# Debian's hardening flags, no tests); lintian finds no error in it and
# none of its hardening tags (hardening-no-bindnow and the like: programs
# built without those flags); its dependencies are installed on this machine;
# `dpkg --root` installs it into a folder of this run's own, the installed
# programs answer from its usr/bin, the installed program shows the
# installed simulator's live data under Xvfb (scripts/run.sh's screenshot
# path) and finds its files where they were installed (../share from its
# executable), and `dpkg --purge` leaves nothing of it in that root.
#
# Nothing is installed into this machine, so two runs side by side do not
# meet, an installed varen-diagnostics package is not touched, and the test
# needs no root. scripts/test.sh makes the package and runs this after CTest.
#
# Arguments: the source tree and the package file.
# Environment: VAREN_PACKAGE_SCREENSHOT keeps the installed program's
# screenshot in that file.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: tests/scripts/package_test.sh SOURCE_TREE PACKAGE.deb" >&2; exit 2; }
top=$1
deb=$2
name=varen-diagnostics
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package file '$deb'"

# By its real path: the program names its data folder from its executable's.
work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/varen-package.XXXXXX")" && pwd -P)
trap 'rm -rf "$work"' EXIT
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status" "$admin/available"
# The root's own database and log. Its database holds none of the libraries
# the package depends on (they are checked against this machine's below),
# and without root the files are installed as the user's own.
dpkg=(dpkg --root="$root" --log="$work/dpkg.log" --force-not-root)
query=(dpkg-query --admindir="$admin")

echo "== $deb"
echo "== lintian"
# Errors fail, and so does any hardening tag; the other warnings and infos
# (and what the package's overrides hide) are printed for people to read.
lint=0
lintian --fail-on error --info --display-info --show-overrides "$deb" > "$work/lintian.raw" 2>&1 || lint=$?
grep -v '^running with root privileges' "$work/lintian.raw" | tee "$work/lintian.txt" || true
[ "$lint" -eq 0 ] || fail "lintian found errors in $deb (exit status $lint)"
unhardened=$(grep -E "^[EWIO]: $name[^:]*: hardening-" "$work/lintian.txt" || true)
[ -z "$unhardened" ] || fail "lintian finds programs built without Debian's hardening flags (not as scripts/package.sh builds them):
$unhardened"
echo "lintian: $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings, $(grep -c '^I:' "$work/lintian.txt") infos, no hardening tag"

echo "== its dependencies, on this machine"
# Each clause of Depends needs one alternative installed here at a version
# that satisfies it (what `dpkg -i` into this machine would check).
unmet=""
IFS=',' read -ra clauses <<< "$(dpkg-deb -f "$deb" Depends)"
for clause in "${clauses[@]}"; do
  met=0
  IFS='|' read -ra alternatives <<< "$clause"
  for alternative in "${alternatives[@]}"; do
    read -r package relation version _ <<< "${alternative//[()]/ }"
    have=$(dpkg-query -W -f='${db:Status-Status} ${Version}\n' "$package" 2>/dev/null | sed -n 's/^installed //p' | head -n 1 || true)
    [ -n "$have" ] || continue
    if [ -z "${relation:-}" ] || dpkg --compare-versions "$have" "$relation" "$version"; then met=1; break; fi
  done
  [ "$met" = 1 ] || unmet="$unmet
 $(echo $clause)"
done
[ -z "$unmet" ] || fail "dependencies of $name not installed on this machine:$unmet"
echo "all ${#clauses[@]} installed"

echo "== dpkg --root=$root -i"
"${dpkg[@]}" --force-depends -i "$deb" 2> "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; fail "dpkg -i failed"; }
grep -v -e '^$' -e 'dependency problems, but configuring anyway' -e ' depends on ' -e 'is not installed\.$' "$work/dpkg.err" >&2 || true
"${query[@]}" -L "$name" > "$work/files"
grep -qx /usr/bin/varen-diagnostics "$work/files" || fail "the package lists no /usr/bin/varen-diagnostics"
bin=$root/usr/bin

echo "== the installed programs"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$bin/varen-diagnostics" --version) || fail "varen-diagnostics --version failed"
[ "$version" = "$name $("${query[@]}" -W -f='${Version}' "$name" | sed 's/-[^-]*$//')" ] || fail "varen-diagnostics --version printed '$version'"
echo "$version"
"$bin/varen-modsim" --help | grep -q -- '--board' || fail "varen-modsim --help names no --board"

# The installed simulator, as the installed varen-cli lists it.
ports=$work/ports
mkdir -m 700 "$ports"
"$bin/varen-modsim" --board kmx --port 207 --port-dir "$ports" > "$work/modsim.out" &
sim=$!
for _ in $(seq 100); do
  grep -q '^COM207 ' "$work/modsim.out" && break
  sleep 0.1
done
listed=$(VAREN_PORT_DIR=$ports "$bin/varen-cli" ports) || { kill "$sim"; fail "varen-cli ports failed"; }
kill "$sim"; wait "$sim" || true
printf '%s\n' "$listed"
printf '%s\n' "$listed" | grep -q '^COM207	' || fail "varen-cli ports does not list the simulator's COM207"

echo "== the installed program under Xvfb, with the installed simulator"
shot=$work/installed-screenshot.png
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QUICK_BACKEND -u QMLSCENE_DEVICE -u QT_OPENGL -u QT_LOGGING_RULES \
      VAREN_RUN_NO_BUILD=1 VAREN_PROGRAM="$bin/varen-diagnostics" VAREN_MODSIM="$bin/varen-modsim" \
      VAREN_SCREENSHOT="$shot" "$top/tests/isolate.sh" "$top/scripts/run.sh" 2>&1) || { printf '%s\n' "$out"; fail "run.sh with the installed program failed"; }
printf '%s\n' "$out" | grep -E '^(Program data|Rendering|Screenshot)' || true
printf '%s\n' "$out" | grep -qxF "Screenshot: $shot" || { printf '%s\n' "$out"; fail "no screenshot"; }
printf '%s\n' "$out" | grep -qF "Screenshot: the stack view shows live data" || { printf '%s\n' "$out"; fail "the window showed no live data"; }
printf '%s\n' "$out" | grep -qxF "Program data: $root/usr/share/$name" || { printf '%s\n' "$out"; fail "the installed program looks for its files elsewhere than $root/usr/share/$name"; }
for file in help/3305-OPM-07712.pdf moduledescriptors.xml; do
  grep -qxF "/usr/share/$name/$file" "$work/files" || fail "the package has no /usr/share/$name/$file"
done
[ "$(od -An -tx1 -N8 "$shot" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
if [ -n "${VAREN_PACKAGE_SCREENSHOT:-}" ]; then cp "$shot" "$VAREN_PACKAGE_SCREENSHOT"; fi

echo "== dpkg --purge"
"${dpkg[@]}" --purge "$name"
# The root held nothing but the database: every file and folder besides it
# came with the package and must be gone.
left=$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o \( -path ./var -o -path ./var/lib \) -o -print | sed 's|^\.||')
[ -z "$left" ] || fail "left after dpkg --purge: $(echo $left)"
"${query[@]}" -W "$name" >/dev/null 2>&1 && fail "dpkg still knows $name"
echo "PASS: the package ($(wc -l < "$work/files") paths installed, none left)"
