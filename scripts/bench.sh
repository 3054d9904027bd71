#!/usr/bin/env bash
# Builds and runs the benchmarks; prints their figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VAREN_BUILD_DIR=$build "$top/scripts/build.sh"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$top/tests/isolate.sh" "$b" --benchmark_counters_tabular=true
done
