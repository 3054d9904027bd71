#!/usr/bin/env bash
# Installs what is missing, builds Varen Diagnostics and makes its Debian
# package with CPack; the last line printed is the package's path.
#
#   scripts/package.sh          build-package/ (or $VAREN_BUILD_DIR): a new
#                               folder is configured as a Release build with
#                               Debian's build flags and without the tests; a
#                               folder already configured is built as it is
#                               (scripts/test.sh makes one anew beside its
#                               build, <build>-package/, and tests its package)
#   scripts/package.sh --help   this text; nothing is installed, built or made
#
# The package installs under /usr; its dependencies are the packages of the
# libraries its programs link (dpkg-shlibdeps). Install it with
# `sudo apt install ./varen-diagnostics_<version>_<arch>.deb`.
set -euo pipefail
usage="usage: scripts/package.sh [--help]"
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,15s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    *) echo "package.sh: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build-package}
"$top/scripts/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  # Debian's build flags with all of its hardening (as a package of the
  # archive is built; CPPFLAGS carries the fortified functions), asked in
  # the source tree as dpkg-buildpackage does: their -ffile-prefix-map
  # names the folder they are asked in, so the flags do not change with
  # the caller's folder.
  flags() { (cd "$top" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
  # Compiled through ccache when it is installed and no launcher is chosen
  # (CMAKE_CXX_COMPILER_LAUNCHER): a folder made anew for the same sources
  # and flags (scripts/test.sh's) then takes most objects from its cache.
  launcher=()
  if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}${CMAKE_C_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  CFLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS=$(flags LDFLAGS) \
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVAREN_GUI=ON -DBUILD_TESTING=OFF \
          -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
fi
[ -f "$build/CPackConfig.cmake" ] || { echo "package.sh: $build is configured without the program (VAREN_GUI=OFF)" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)"

out=$build/packages
rm -f "$out"/*.deb
(cd "$build" && cpack -G DEB >&2)
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package.sh: CPack made no package in $out" >&2; exit 1; }
echo "${debs[0]}"
