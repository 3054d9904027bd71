#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and
# testing Varen Diagnostics needs and that this machine lacks, then the
# browser libraries the page resources bundle (gui/vendor, exactly as locked).
#
#   scripts/install-deps.sh          install what is missing (as root, or
#                                    through sudo)
#   scripts/install-deps.sh --help   this text; nothing is installed
set -euo pipefail
usage="usage: scripts/install-deps.sh [--help]"
for arg in "$@"; do
  case $arg in
    -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; echo "$usage"; exit 0 ;;
    *) echo "install-deps.sh: unknown argument '$arg'" >&2; echo "$usage" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev
  libudev-dev nlohmann-json3-dev libtomlplusplus-dev
  prometheus
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  qtbase5-dev qtdeclarative5-dev qtwebengine5-dev libqt5webchannel5-dev qtwebengine5-dev-tools qttools5-dev-tools
  libqt5svg5-dev qt5-image-formats-plugins
  xvfb xauth x11-utils fonts-font-awesome
  poppler-utils
  groff man-db
  python3-jsonschema
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin
  python3-serial strace
  libedit-dev
  chromium
)
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "error: run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# uPlot for the Trends pages (the build takes it from gui/vendor/node_modules).
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$top/gui/vendor/node_modules/uplot" ]; then
  npm ci --ignore-scripts --no-audit --no-fund --prefix "$top/gui/vendor"
fi
