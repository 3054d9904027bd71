#!/usr/bin/env bash
# Builds Varen Diagnostics and runs it.
#
#   scripts/run.sh          with the 372-KMX module simulator on COM201, in
#                           settings and data folders of its own (a new user's
#                           first run, the simulated module already chosen)
#   scripts/run.sh --real   with your own settings and serial ports, no simulator
#
# Closing the window stops the simulator. Without a display ($DISPLAY empty)
# the program runs under Xvfb, chooses the 372-KMX board on the board choice
# page, saves a screenshot of the window once the stack view shows the
# module's live data, and prints its path.
#
# Environment: VAREN_BUILD_DIR (default build/ in the tree); VAREN_RUN_NO_BUILD=1
# runs the tree already built there; VAREN_SCREENSHOT names the screenshot file
# (default: screenshot.png in the build folder); VAREN_PROGRAM and VAREN_MODSIM
# name the program and the simulator to run in place of the build tree's (the
# installed ones, say: /usr/bin/varen-diagnostics, with VAREN_RUN_NO_BUILD=1).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${VAREN_BUILD_DIR:-$top/build}

real=0
usage="usage: scripts/run.sh [--real] [--help]"
for arg in "$@"; do
  case $arg in
    --real) real=1 ;;
    -h|--help) sed -n '2,19s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    *) echo "run.sh: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done

if [ "${VAREN_RUN_NO_BUILD:-0}" != 1 ]; then
  "$top/scripts/install-deps.sh"
  VAREN_BUILD_DIR=$build "$top/scripts/build.sh"
fi
program=${VAREN_PROGRAM:-$build/gui/varen-diagnostics}
modsim=${VAREN_MODSIM:-$build/tools/modsim/varen-modsim}
[ -x "$program" ] || { echo "run.sh: $program is missing; build first" >&2; exit 1; }

# Chromium, inside the web engine, refuses to start as root with its sandbox.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

work=""
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  if [ -n "$work" ]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$real" -eq 0 ]; then
  [ -x "$modsim" ] || { echo "run.sh: $modsim is missing; build first" >&2; exit 1; }
  work=$(mktemp -d "${TMPDIR:-/tmp}/varen-run.XXXXXX")
  export VAREN_PORT_DIR=$work/ports XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  mkdir -p "$VAREN_PORT_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  chmod 700 "$VAREN_PORT_DIR"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
  fi

  # The first project: one 372-KMX module on the simulator's port.
  project_dir="$XDG_DATA_HOME/Tarn/Varen Diagnostics"
  mkdir -p "$project_dir"
  cat > "$project_dir/default.vdp" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<project>
    <modules>
        <module>
            <type>4</type>
            <id>-1</id>
            <settings>
                <port>COM201</port>
                <baudrate>115200</baudrate>
            </settings>
        </module>
    </modules>
    <project_settings>
        <sound>true</sound>
    </project_settings>
</project>
XML

  "$modsim" --board kmx --port 201 --port-dir "$VAREN_PORT_DIR" --line-rate 115200 > "$work/modsim.out" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^COM201 ' "$work/modsim.out" 2>/dev/null && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "run.sh: the module simulator did not start" >&2; sim_pid=""; exit 1; }
    sleep 0.1
  done
  grep -q '^COM201 ' "$work/modsim.out" || { echo "run.sh: the module simulator did not answer" >&2; exit 1; }
  echo "372-KMX module simulator on COM201 ($(cut -d' ' -f2 "$work/modsim.out"))"
fi

status=0
if [ -z "${DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null 2>&1 || { echo "run.sh: no display and no Xvfb (install xvfb)" >&2; exit 1; }
  shot=${VAREN_SCREENSHOT:-$build/screenshot.png}
  case $shot in /*) ;; *) shot=$PWD/$shot ;; esac
  rm -f "$shot"
  mkdir -p "$(dirname "$shot")"
  export VAREN_SCREENSHOT=$shot
  # No GPU under Xvfb.
  export QTWEBENGINE_CHROMIUM_FLAGS=${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}
  echo "No display: running under Xvfb to take a screenshot..."
  # On an X server of its own that picks a free display itself.
  "$top/tests/xvfb.sh" -s "-screen 0 1280x1024x24" "$program" || status=$?
  if [ "$status" -ne 0 ] || [ ! -s "$shot" ]; then
    echo "run.sh: no screenshot was taken (exit status $status)" >&2
    exit $(( status ? status : 1 ))
  fi
  echo "Screenshot: $shot"
else
  "$program" || status=$?
fi
exit "$status"
