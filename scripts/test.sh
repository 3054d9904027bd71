#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VAREN_BUILD_DIR=$build "$top/scripts/build.sh" --clean
# The end-to-end tests' node packages, exactly as locked.
npm ci --prefix "$top/tests/e2e" --no-audit --no-fund
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
