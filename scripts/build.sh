#!/usr/bin/env bash
# Configures and builds into $VAREN_BUILD_DIR (default: build/ in the tree).
# CMake options go to CMake after the defaults and override them.
#
#   scripts/build.sh                   configure and build
#   scripts/build.sh --clean           make the build folder anew first
#   scripts/build.sh -DNAME=VALUE ...  with these CMake options, e.g.
#                                      -DVAREN_GUI=OFF -DVAREN_SANITIZE=thread
#   scripts/build.sh --help            this text; nothing is configured or built
set -euo pipefail
usage="usage: scripts/build.sh [--clean] [-DNAME=VALUE ...] [--help]"
clean=0
options=()
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    --clean) clean=1 ;;
    -D?*) options+=("$1") ;;
    -D) [ $# -gt 1 ] || { echo "build.sh: -D needs NAME=VALUE" >&2; echo "$usage" >&2; exit 2; }
        options+=("$1" "$2"); shift ;;
    *) echo "build.sh: unknown argument '$1'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
[ "$clean" = 0 ] || rm -rf "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAREN_GUI=ON "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
