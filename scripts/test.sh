#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test; then
# makes the Debian package as users get it (scripts/package.sh in a new
# folder beside the build, build-package/), installs it into a private root,
# tries the installed programs and removes it again (package_test.sh in
# tests/scripts); then builds the console layer, channels, processors and
# simulator (no Qt side) twice more, under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, and runs their tests
# there. A sanitizer report fails its test. VAREN_TEST_PACKAGE=0 leaves the
# package out, VAREN_TEST_SANITIZERS=0 the sanitizer builds.
#
#   scripts/test.sh          install, build build/ (or $VAREN_BUILD_DIR) anew, test
#   scripts/test.sh --help   this text; nothing is installed, built or removed
set -euo pipefail
usage="usage: scripts/test.sh [--help]"
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    *) echo "test.sh: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
VAREN_BUILD_DIR=$build "$top/scripts/build.sh" --clean
# The end-to-end tests' node packages, exactly as locked.
npm ci --prefix "$top/tests/e2e" --no-audit --no-fund
# Every test runs once. A failed test counts, unless every test that failed
# carries the label retry-on-load (its CMake file says why): those run once
# more, and the run names them at its end. A sanitizer build retries nothing.
retried=()
run_tests() { # run_tests BUILD_DIR RETRY(yes|no)
  if (cd "$1" && ctest --output-on-failure -j"$(nproc)" --timeout 600); then return 0; fi
  [ "$2" = yes ] || return 1
  local failed retryable name
  failed=$(sed 's/^[0-9]*://' "$1/Testing/Temporary/LastTestsFailed.log")
  retryable=$(cd "$1" && ctest -N -L '^retry-on-load$' | sed -n 's/^ *Test *#[0-9]*: //p')
  for name in $failed; do
    if ! grep -qxF "$name" <<<"$retryable"; then
      echo "test.sh: $name failed; it is not labelled retry-on-load, so it is not run again" >&2
      return 1
    fi
  done
  echo "== once more (labelled retry-on-load): $(echo $failed)"
  (cd "$1" && ctest --output-on-failure --rerun-failed --timeout 600) || return 1
  retried+=($failed)
}
run_tests "$build" yes

if [ "${VAREN_TEST_PACKAGE:-1}" != 0 ]; then
  # Made as scripts/package.sh makes it for users, in a folder it configures
  # itself: a Release build with Debian's hardening flags and no tests.
  package_build=$build-package
  echo "== the Debian package: $package_build"
  rm -rf "$package_build"
  mkdir -p "$package_build"
  # Its last line is the package's path.
  VAREN_BUILD_DIR=$package_build "$top/scripts/package.sh" | tee "$package_build/package.log"
  "$top/tests/scripts/package_test.sh" "$top" "$(tail -n 1 "$package_build/package.log")"
fi

if [ "${VAREN_TEST_SANITIZERS:-1}" != 0 ]; then
  for sanitize in address,undefined thread; do
    dir=$build-${sanitize%%,*}
    echo "== $sanitize: $dir"
    VAREN_BUILD_DIR=$dir "$top/scripts/build.sh" --clean -DVAREN_GUI=OFF -DVAREN_SANITIZE="$sanitize"
    run_tests "$dir" no
  done
fi

if [ ${#retried[@]} -gt 0 ]; then
  echo "== passed, but these needed a second run: ${retried[*]}"
fi
