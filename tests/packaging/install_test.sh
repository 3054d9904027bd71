#!/bin/sh
# `cmake --install` of the build tree into a folder of its own (DESTDIR, the
# prefix /usr): every file in its usual place and nothing elsewhere, the
# program's data folder where the program looks for it from bin/, and what
# desktops read valid: the desktop entry (desktop-file-validate), the
# AppStream metainfo with its desktop entry (appstreamcli, without network),
# the man pages (groff and man without a warning), icons of the size their
# folder says and a scalable one another renderer draws (rsvg-convert).
# Arguments: cmake, the build tree, the desktop id, the icon sizes.
set -u
cmake=$1
build=$2
id=$3
shift 3
sizes=$*
root=${VAREN_TEST_ROOT:-${TMPDIR:-/tmp}}/install-root
rm -rf "$root"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

out=$(DESTDIR=$root "$cmake" --install "$build" --prefix /usr 2>&1) || { printf '%s\n' "$out"; echo "FAIL: cmake --install"; exit 1; }
usr=$root/usr

expected="bin/varen-diagnostics
bin/varen-cli
bin/varen-modsim
share/varen-diagnostics/moduledescriptors.xml
share/varen-diagnostics/images/372-KMX.png
share/varen-diagnostics/images/386-PBU.png
share/varen-diagnostics/help/3305-OPM-07712.pdf
share/varen-diagnostics/simulator-profiles/trends-demo.json
share/man/man1/varen-diagnostics.1.gz
share/man/man1/varen-cli.1.gz
share/man/man1/varen-modsim.1.gz
share/bash-completion/completions/varen-cli
share/applications/$id.desktop
share/metainfo/$id.metainfo.xml
share/icons/hicolor/scalable/apps/$id.svg
share/doc/varen-diagnostics/copyright
share/doc/varen-diagnostics/changelog.Debian.gz
share/doc/varen-diagnostics/examples/varen-exporter.toml
share/doc/varen-diagnostics/examples/varen-rules.yml
share/doc/varen-diagnostics/examples/prometheus-varen.yml
lib/systemd/system/varen-cli-serve.service
share/lintian/overrides/varen-diagnostics"
for size in $sizes; do
  expected="$expected
share/icons/hicolor/${size}x${size}/apps/$id.png"
done
for file in $expected; do
  [ -f "$usr/$file" ] || fail "no /usr/$file"
done
for program in varen-diagnostics varen-cli varen-modsim; do
  [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Nothing outside the usual places (the simulator's profiles are many).
stray=$(cd "$root" && find . -type f | sed 's|^\./||' | grep -v -e '^usr/share/varen-diagnostics/' | while read -r file; do
  printf '%s\n' "$expected" | sed 's|^|usr/|' | grep -qxF "$file" || echo "$file"
done)
[ -z "$stray" ] && [ -z "$(cd "$root" && find . -maxdepth 1 ! -name . ! -name usr)" ] || fail "files outside the layout: $stray"

# The exporter's unit starts the installed varen-cli as a non-root user in dialout.
unit=$usr/lib/systemd/system/varen-cli-serve.service
grep -qx "ExecStart=/usr/bin/varen-cli serve --config /etc/varen-diagnostics/exporter.toml" "$unit" ||
  fail "the unit does not start the installed varen-cli"
grep -qx "SupplementaryGroups=dialout" "$unit" && grep -qx "DynamicUser=yes" "$unit" || fail "the unit's user"

# The program looks for its data in ../share/varen-diagnostics from bin/.
[ -f "$usr/bin/../share/varen-diagnostics/help/3305-OPM-07712.pdf" ] || fail "the manual is not where the program looks"

# Desktop entry and metainfo.
desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate: $id.desktop"
grep -qx "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the desktop entry names another icon"
grep -qx "Exec=varen-diagnostics" "$usr/share/applications/$id.desktop" || fail "the desktop entry starts another program"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
# The tree as a whole: the metainfo's desktop entry is there.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

# Man pages.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $(basename "$page"): $warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
done
bash -n "$usr/share/bash-completion/completions/varen-cli" || fail "the completion script does not parse"

# Icons: the size their folder names, and the scalable one drawn by librsvg.
png_size() { # width x height from the IHDR chunk
  # shellcheck disable=SC2046 # eight numbers
  set -- $(od -An -tu1 -j16 -N8 "$1")
  echo "$(( ($1 << 24) | ($2 << 16) | ($3 << 8) | $4 ))x$(( ($5 << 24) | ($6 << 16) | ($7 << 8) | $8 ))"
}
for size in $sizes; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || continue
  got=$(png_size "$icon")
  [ "$got" = "${size}x${size}" ] || fail "$icon is $got"
done
drawn=$root/scalable-128.png
rsvg-convert -w 128 -h 128 -o "$drawn" "$usr/share/icons/hicolor/scalable/apps/$id.svg" || fail "rsvg-convert cannot draw the scalable icon"
[ -f "$drawn" ] && [ "$(png_size "$drawn")" = 128x128 ] || fail "the scalable icon did not draw at 128x128"
rm -f "$drawn"

[ "$failed" -eq 0 ] && echo "PASS: the installed tree"
rm -rf "$root"
exit "$failed"
