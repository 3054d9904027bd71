#!/bin/sh
# Runs one test program in a private home: its own HOME, XDG folders and
# port directory, removed afterwards, so tests never touch a user's settings
# and can run side by side.
set -u
root=$(mktemp -d "${TMPDIR:-/tmp}/varen-test.XXXXXX") || exit 1
mkdir -p "$root/home" "$root/config" "$root/data" "$root/runtime" "$root/ports"
chmod 700 "$root/runtime" "$root/ports"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_RUNTIME_DIR="$root/runtime" VAREN_PORT_DIR="$root/ports" VAREN_TEST_ROOT="$root"
"$@"
rc=$?
rm -rf "$root"
exit $rc
