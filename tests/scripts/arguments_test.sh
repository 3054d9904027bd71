#!/bin/sh
# The scripts' command lines: --help prints the usage and exits 0, an
# unknown argument is refused with the usage line and exit status 2, and
# neither installs, builds or removes anything (the build folder named
# through VAREN_BUILD_DIR is never made). Argument: the source tree.
set -u
top=$1
build=${VAREN_TEST_ROOT:-${TMPDIR:-/tmp}}/never-built
failed=0

check() { # script, argument, expected status, expected usage line
  out=$(VAREN_BUILD_DIR="$build" timeout 20 "$top/scripts/$1" "$2" 2>&1)
  rc=$?
  if [ "$rc" -ne "$3" ]; then
    echo "FAIL: $1 $2 exited with $rc, not $3"; failed=1
  fi
  if ! printf '%s\n' "$out" | grep -qxF "$4"; then
    echo "FAIL: $1 $2 printed no line \"$4\":"; printf '%s\n' "$out"; failed=1
  fi
  if [ -e "$build" ]; then
    echo "FAIL: $1 $2 made $build"; failed=1; rm -rf "$build"
  fi
}

check test.sh --help 0 "usage: scripts/test.sh [--help]"
check test.sh -h 0 "usage: scripts/test.sh [--help]"
check test.sh --real 2 "usage: scripts/test.sh [--help]"
check test.sh build 2 "usage: scripts/test.sh [--help]"
check run.sh --help 0 "usage: scripts/run.sh [--real] [--help]"
check run.sh --bogus 2 "usage: scripts/run.sh [--real] [--help]"
check run.sh real 2 "usage: scripts/run.sh [--real] [--help]"
check bench.sh --help 0 "usage: scripts/bench.sh [--no-build] [--runs N] [--soak DURATION] [--help]"
check bench.sh --bogus 2 "usage: scripts/bench.sh [--no-build] [--runs N] [--soak DURATION] [--help]"
check bench.sh --runs 2 "usage: scripts/bench.sh [--no-build] [--runs N] [--soak DURATION] [--help]"
check package.sh --help 0 "usage: scripts/package.sh [--help]"
check package.sh -h 0 "usage: scripts/package.sh [--help]"
check package.sh --bogus 2 "usage: scripts/package.sh [--help]"
check package.sh deb 2 "usage: scripts/package.sh [--help]"
check build.sh --help 0 "usage: scripts/build.sh [--clean] [-DNAME=VALUE ...] [--help]"
check build.sh -h 0 "usage: scripts/build.sh [--clean] [-DNAME=VALUE ...] [--help]"
check build.sh --bogus 2 "usage: scripts/build.sh [--clean] [-DNAME=VALUE ...] [--help]"
check build.sh gui 2 "usage: scripts/build.sh [--clean] [-DNAME=VALUE ...] [--help]"
check install-deps.sh --help 0 "usage: scripts/install-deps.sh [--help]"
check install-deps.sh -h 0 "usage: scripts/install-deps.sh [--help]"
check install-deps.sh --bogus 2 "usage: scripts/install-deps.sh [--help]"
check install-deps.sh qt 2 "usage: scripts/install-deps.sh [--help]"

[ "$failed" -eq 0 ] && echo "PASS: script arguments"
exit "$failed"
