#!/usr/bin/env bash
# Configures and builds into $VAREN_BUILD_DIR (default: build/ in the tree).
# With --clean the build folder is made anew. Further arguments go to CMake
# after the defaults and override them, e.g. -DVAREN_GUI=OFF -DVAREN_SANITIZE=thread.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
if [ "${1:-}" = "--clean" ]; then
  rm -rf "$build"
  shift
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVAREN_GUI=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
