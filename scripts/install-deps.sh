#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, testing and running Telvaro.
set -euo pipefail
packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libxcb1-dev
  fonts-ipafont-gothic
  xvfb xauth xdotool x11-utils imagemagick
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-x86-64-posix wine64
  openbox
  linux-perf heaptrack valgrind
  mosquitto mosquitto-clients libmosquitto-dev openssl libssl-dev libc-ares-dev zlib1g-dev
  libsystemd-dev
  pandoc python3-minimal
  dpkg-dev file systemd lintian
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm for the interop test's client: Debian's, unless a node that brings its own npm
# is there already (Debian's npm conflicts with such a node).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The independent MC client of the interop test, pinned, beside the build folders.
npm_modules="$(cd "$(dirname "$0")/.." && pwd)/build-interop/npm"
if [ ! -f "$npm_modules/node_modules/mcprotocol/package.json" ]; then
  npm install --prefix "$npm_modules" --no-audit --no-fund mcprotocol@0.1.2
fi
