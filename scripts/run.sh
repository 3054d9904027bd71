#!/usr/bin/env bash
# Builds Varen Diagnostics and runs it. Until the desktop window lands this
# starts the module simulator on COM201, where the program will find it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VAREN_BUILD_DIR=$build "$top/scripts/build.sh"
echo "Starting the 372-KMX module simulator (Ctrl+C to stop)..."
exec "$build/tools/modsim/varen-modsim" --board kmx --line-rate 115200 "$@"
