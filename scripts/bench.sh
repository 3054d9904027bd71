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
# A run or a benchmark that fails is noted in the table ("run 3 failed: ...")
# and the bench goes on; the medians are those of the runs that completed, and
# the exit status is 1. The figures and each benchmark's output are kept in a
# folder of their own, whose path is printed at the start and at the end.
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
    -h|--help) sed -n '2,39s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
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

# The figures and every step's output stay in $results (its path is printed at
# the start and the end); only the trend logs in $scratch (1.3 GB) are removed.
results=$(mktemp -d "${TMPDIR:-/tmp}/varen-bench.XXXXXX")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/varen-bench-scratch.XXXXXX")
trap 'rm -rf "$scratch"; echo "bench.sh: results in $results" >&2' EXIT
echo "bench.sh: results in $results"
export VAREN_BUILD_DIR=$build PYTHONUNBUFFERED=1

# step LOG WHAT COMMAND...: runs one benchmark program, its output to the
# terminal and to $results/LOG.log. If it fails, step_failure says how ("WHAT
# exited with status 1: <its last error line>") and step returns 1.
step_failure=
step() {
  local log=$results/$1.log what=$2 rc=0 line how
  shift 2
  "$@" 2>&1 | tee "$log" || rc=$?
  [ "$rc" -eq 0 ] && return 0
  if [ "$rc" -gt 128 ] && how=$(kill -l "$((rc - 128))" 2>/dev/null); then how="was ended by SIG$how"
  else how="exited with status $rc"; fi
  # The error's own line, not the stack frames (indented) under it.
  line=$(grep -v -e '^[[:space:]]' -e '^$' "$log" | tail -n 1 || true)
  step_failure="$what $how${line:+: $line}"
  return 1
}
# note NAME TEXT: a failure, kept for the table (failed-NAME.txt); the bench
# goes on and ends with a non-zero status.
failures=0
note() {
  printf '%s\n' "$2" > "$results/failed-$1.txt"
  echo "bench.sh: $2" >&2
  failures=$((failures + 1))
}
# measure NAME COMMAND...: a benchmark outside the runs, its failure noted.
measure() {
  local name=$1
  shift
  step "$name" "$name" "$@" || note "$name" "$step_failure"
}

for b in "$build"/bench/bench_*; do
  case $(basename "$b") in bench_roundtrip|bench_trendlog) continue ;; esac
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  measure "$(basename "$b")" "$top/tests/isolate.sh" "$b" --benchmark_counters_tabular=true
done

trendlog() {
  "$python" "$top/bench/make_log.py" --modsim "$build/tools/modsim/varen-modsim" --hours 1 --out "$scratch/one-hour.log" &&
  "$python" "$top/bench/make_log.py" --modsim "$build/tools/modsim/varen-modsim" --hours 24 --out "$scratch/day.log" &&
  QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu QT_QUICK_BACKEND=software \
    "$top/tests/isolate.sh" "$top/tests/xvfb.sh" "$build/bench/bench_trendlog" "$scratch/one-hour.log" "$scratch/day.log"
}
if [ -x "$build/bench/bench_trendlog" ]; then
  echo "== bench_trendlog (the log viewer: a one-hour and a 24-hour log, about 53 MB and 1.3 GB)"
  measure bench_trendlog trendlog
  rm -f "$scratch/one-hour.log" "$scratch/day.log"
fi

echo "== bench_trends_page (the Trends page with 24 h of 40 series, in chromium)"
measure bench_trends_page node "$top/bench/bench_trends_page.mjs"
echo "== bench_trend_sampler (decoding a reply into trend samples, in chromium)"
measure bench_trend_sampler node "$top/bench/bench_trend_sampler.mjs"

echo "== bench_pages"
measure bench_pages "$top/tests/isolate.sh" node "$top/bench/bench_pages.mjs" --json "$results/pages.json"

echo "== bench_cli_status (varen-cli status of a full 372-KMX stack at 115200 baud against its line time)"
# Its exit status says whether the targets were met; the figures are what counts here.
"$python" "$top/bench/bench_cli_status.py" --modsim "$build/tools/modsim/varen-modsim" --cli "$build/tools/varen-cli/varen-cli" || true

echo "== bench_modules (sixteen modules at once against one and two)"
measure bench_modules "$top/tests/isolate.sh" node "$top/bench/bench_modules.mjs"

echo "== bench_cli (varen-cli and a pyserial loop in turns, $runs runs, paced at 115200)"
measure bench_cli "$python" "$top/bench/bench_cli.py" --cli "$build/tools/varen-cli/varen-cli" \
  --modsim "$build/tools/modsim/varen-modsim" --runs "$runs" --json "$results/cli.json"

echo "== bench_serve (varen-cli serve with 32 paced modules against one of each board)"
measure bench_serve "$top/tests/isolate.sh" "$python" "$top/bench/bench_serve.py" --build "$build" --json "$results/serve.json"

# One run: the program, its unpaced round trips, the anchor. A run that fails
# is noted and left out of the medians; the next run goes on.
one_run() {
  local run=$1
  echo "== run $run of $runs: the program (bench_system)"
  step "run-$run-system" bench_system "$top/tests/isolate.sh" node "$top/bench/bench_system.mjs" \
    --json "$results/program-$run.json" || return 1
  echo "== run $run of $runs: the program's unpaced round trips (bench_roundtrip)"
  step "run-$run-roundtrip" bench_roundtrip "$top/tests/isolate.sh" "$build/bench/bench_roundtrip" \
    --benchmark_counters_tabular=true --benchmark_out="$results/roundtrip-$run.json" --benchmark_out_format=json || return 1
  echo "== run $run of $runs: the anchor (pyserial_loop, the program's refresh cycle)"
  step "run-$run-anchor" pyserial_loop "$python" "$top/bench/pyserial_loop.py" --modsim "$build/tools/modsim/varen-modsim" \
    --commands "$results/program-$run.json" --cpu-seconds "${BENCH_CPU_SECONDS:-60}" \
    --trace-seconds "${BENCH_TRACE_SECONDS:-10}" --json "$results/anchor-$run.json" || return 1
}
for run in $(seq 1 "$runs"); do
  one_run "$run" || note "run-$run" "run $run failed: $step_failure"
done

if [ "$soak" -gt 0 ]; then
  echo "== soak: the stack view refreshing for $soak s"
  measure soak "$top/tests/isolate.sh" node "$top/bench/bench_system.mjs" --soak "$soak" --json "$results/soak.json"
fi

echo
"$python" "$top/bench/bench_table.py" "$results" | tee "$results/table.txt"
if [ "$failures" -gt 0 ]; then
  echo "bench.sh: $failures of the benchmarks or runs failed (noted in the table)" >&2
  exit 1
fi
