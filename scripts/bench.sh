#!/usr/bin/env bash
# Builds and runs the benchmarks; prints their figures.
#   C++ benchmarks:   build/bench/bench_*  (Google Benchmark)
#   page benchmarks:  bench/*.mjs          (node, the real program under Xvfb)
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
# The page benchmarks drive the test variant of the program, as the end-to-end tests do.
if [ -x "$build/gui/varen-diagnostics-test" ]; then
  # puppeteer-core, exactly as locked, for the page benchmarks.
  [ -d "$top/tests/e2e/node_modules/puppeteer-core" ] || npm ci --prefix "$top/tests/e2e" --no-audit --no-fund
  for b in "$top"/bench/*.mjs; do
    [ -f "$b" ] || continue
    echo "== $(basename "$b" .mjs)"
    VAREN_BUILD_DIR=$build "$top/tests/isolate.sh" node "$b"
  done
fi
