#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test.
#
#   scripts/test.sh          install, build build/ (or $VAREN_BUILD_DIR) anew, test
#   scripts/test.sh --help   this text; nothing is installed, built or removed
set -euo pipefail
usage="usage: scripts/test.sh [--help]"
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,5s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    *) echo "test.sh: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VAREN_BUILD_DIR=$build "$top/scripts/build.sh" --clean
# The end-to-end tests' node packages, exactly as locked.
npm ci --prefix "$top/tests/e2e" --no-audit --no-fund
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
