#!/usr/bin/env bash
# Installs what is missing, builds, runs the benchmarks and prints one table
# of the figures beside their targets.
#
#   C++ benchmarks:   build/bench/bench_*  (Google Benchmark)
#   page benchmark:   bench/bench_pages.mjs (reply handling with a full store)
#   trends:           bench_trendlog (the log viewer reading a one-hour and a
#                     24-hour log that bench/make_log.py writes) and
#                     bench/bench_trends_page.mjs (the Trends page redrawing),
#                     bench/bench_trend_sampler.mjs (a reply into trend samples)
#   command line:     bench/bench_cli_status.py (varen-cli status against its line
#                     time, and its start to the first command)
#   modules:          bench/bench_modules.mjs (sixteen paced modules at once: each
#                     one's refresh efficiency and the program's CPU)
#   system benchmark: bench/bench_system.mjs (the program: CPU, turnaround,
#                     refresh efficiency, start-up) in turns with its anchor,
#                     bench/pyserial_loop.py (a pyserial loop on the same paced
#                     simulator), and bench_roundtrip (unpaced round trips);
#                     the table takes the median of the runs
#   exporter:         bench/bench_serve.py (varen-cli serve with 32 paced modules:
#                     their refresh rates, scrape time, memory and CPU)
#   command line:     bench/bench_cli.py (varen-cli's commands, wall time beside
#                     the line time of their bytes, and start-up to the first
#                     command byte) in turns with a pyserial loop making the same
#                     reads (bench/pyserial_reads.py), on a simulator paced at 115200
#
#   --no-build         measure the build in $VAREN_BUILD_DIR (default build/) as it is
#   --runs N           runs of the program and of the pyserial loop, in turns (default 5)
#   --soak DURATION    then the stack view refreshes for DURATION (2h, 20m, 90s) while the
#                      memory of the program and its web engine processes is sampled
#   --help             this text; nothing is installed, built or run
#
# Environment: VAREN_BUILD_DIR; BENCH_CPU_SECONDS (default 60) and
# BENCH_TRACE_SECONDS (default 10) shorten the measuring windows for a trial.
set -euo pipefail
usage="usage: scripts/bench.sh [--no-build] [--runs N] [--soak DURATION] [--help]"
refuse() { echo "bench.sh: $1" >&2; echo "$usage" >&2; exit 2; }
build_tree=1
runs=5
soak=0
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) sed -n '2,34s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    --no-build) build_tree=0 ;;
    --runs)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || refuse "--runs takes a count of runs, 1 or more"
      runs=$2; shift ;;
    --soak)
      [ $# -ge 2 ] && [[ $2 =~ ^([1-9][0-9]*)([smh]?)$ ]] || refuse "--soak takes a duration such as 2h, 20m or 90s"
      case ${BASH_REMATCH[2]} in
        h) soak=$((BASH_REMATCH[1] * 3600)) ;;
        m) soak=$((BASH_REMATCH[1] * 60)) ;;
        *) soak=${BASH_REMATCH[1]} ;;
      esac
      shift ;;
    *) refuse "unknown argument '$1'" ;;
  esac
  shift
done

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
# Debian's python3 with python3-serial, not whatever python3 comes first on PATH.
python=/usr/bin/python3
"$top/scripts/install-deps.sh"
if [ "$build_tree" = 1 ]; then
  VAREN_BUILD_DIR=$build "$top/scripts/build.sh"
fi
for program in "$build/tools/modsim/varen-modsim" "$build/gui/varen-diagnostics-test" "$build/bench/bench_roundtrip" \
               "$build/tools/varen-cli/varen-cli"; do
  [ -x "$program" ] || { echo "bench.sh: $program is missing: build the tree first (or leave out --no-build)" >&2; exit 1; }
done
# puppeteer-core, exactly as locked, for the page and system benchmarks.
[ -d "$top/tests/e2e/node_modules/puppeteer-core" ] || npm ci --prefix "$top/tests/e2e" --no-audit --no-fund

results=$(mktemp -d "${TMPDIR:-/tmp}/varen-bench.XXXXXX")
trap 'rm -rf "$results"' EXIT

for b in "$build"/bench/bench_*; do
  case $(basename "$b") in bench_roundtrip|bench_trendlog) continue ;; esac
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$top/tests/isolate.sh" "$b" --benchmark_counters_tabular=true
done

if [ -x "$build/bench/bench_trendlog" ]; then
  echo "== bench_trendlog (the log viewer: a one-hour and a 24-hour log, about 53 MB and 1.3 GB)"
  "$python" "$top/bench/make_log.py" --modsim "$build/tools/modsim/varen-modsim" --hours 1 --out "$results/one-hour.log"
  "$python" "$top/bench/make_log.py" --modsim "$build/tools/modsim/varen-modsim" --hours 24 --out "$results/day.log"
  QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu QT_QUICK_BACKEND=software \
    "$top/tests/isolate.sh" "$top/tests/xvfb.sh" "$build/bench/bench_trendlog" "$results/one-hour.log" "$results/day.log"
  rm -f "$results/one-hour.log" "$results/day.log"
fi

echo "== bench_trends_page (the Trends page with 24 h of 40 series, in chromium)"
VAREN_BUILD_DIR=$build node "$top/bench/bench_trends_page.mjs"
echo "== bench_trend_sampler (decoding a reply into trend samples, in chromium)"
node "$top/bench/bench_trend_sampler.mjs"

echo "== bench_pages"
VAREN_BUILD_DIR=$build "$top/tests/isolate.sh" node "$top/bench/bench_pages.mjs" --json "$results/pages.json"

echo "== bench_cli_status (varen-cli status of a full 372-KMX stack at 115200 baud against its line time)"
"$python" "$top/bench/bench_cli_status.py" --modsim "$build/tools/modsim/varen-modsim" --cli "$build/tools/varen-cli/varen-cli" || true

echo "== bench_modules (sixteen modules at once against one and two)"
VAREN_BUILD_DIR=$build "$top/tests/isolate.sh" node "$top/bench/bench_modules.mjs"

echo "== bench_cli (varen-cli and a pyserial loop in turns, $runs runs, paced at 115200)"
"$python" "$top/bench/bench_cli.py" --cli "$build/tools/varen-cli/varen-cli" \
  --modsim "$build/tools/modsim/varen-modsim" --runs "$runs" --json "$results/cli.json"

echo "== bench_serve (varen-cli serve with 32 paced modules against one of each board)"
"$top/tests/isolate.sh" "$python" "$top/bench/bench_serve.py" --build "$build" --json "$results/serve.json"

for run in $(seq 1 "$runs"); do
  echo "== run $run of $runs: the program (bench_system)"
  VAREN_BUILD_DIR=$build "$top/tests/isolate.sh" node "$top/bench/bench_system.mjs" --json "$results/program-$run.json"
  echo "== run $run of $runs: the program's unpaced round trips (bench_roundtrip)"
  "$top/tests/isolate.sh" "$build/bench/bench_roundtrip" --benchmark_counters_tabular=true \
    --benchmark_out="$results/roundtrip-$run.json" --benchmark_out_format=json
  echo "== run $run of $runs: the anchor (pyserial_loop, the program's refresh cycle)"
  "$python" "$top/bench/pyserial_loop.py" --modsim "$build/tools/modsim/varen-modsim" \
    --commands "$results/program-$run.json" --cpu-seconds "${BENCH_CPU_SECONDS:-60}" \
    --trace-seconds "${BENCH_TRACE_SECONDS:-10}" --json "$results/anchor-$run.json"
done

if [ "$soak" -gt 0 ]; then
  echo "== soak: the stack view refreshing for $soak s"
  VAREN_BUILD_DIR=$build "$top/tests/isolate.sh" node "$top/bench/bench_system.mjs" --soak "$soak" --json "$results/soak.json"
fi

echo
"$python" "$top/bench/bench_table.py" "$results"
