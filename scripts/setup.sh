#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Installs, on Debian 12, whatever the build and the test suite need and the
# machine lacks. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt=($sudo apt-get -o DPkg::Lock::Timeout=600)

# What the armhf build takes from Debian, armhf packages and the Debian 11
# root the stand-alone armhf tool is built in, is fetched at the end, by
# scripts/armhf_deps.sh, into a cache outside the tree: no configure and no
# build fetches anything. The architecture and its package lists are needed
# for that (and by the booted-system test, which fetches its kernel), but
# nothing armhf is installed on this machine (armhf libraries under /lib
# would be loaded by qemu-arm beside the cross sysroot's glibc).
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup: adding the armhf architecture"
  $sudo dpkg --add-architecture armhf
  need_update=1
fi
if ! apt-cache show busybox-static:armhf >/dev/null 2>&1; then
  need_update=1
fi

packages=(
  cmake make g++ binutils pkg-config file
  googletest libcli11-dev nlohmann-json3-dev libncurses-dev tmux
  libevdev-dev libtomlplusplus-dev
  g++-arm-linux-gnueabihf qemu-user
  mmdebstrap gdb-multiarch
  qemu-system-arm cpio
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind
  libbenchmark-dev
  lintian abigail-tools
  pandoc bash-completion
  reuse
  libcivetweb-dev chromium
)

# A name without an architecture means the machine's own (or an "all" package).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$native
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eqx "install ok installed ($arch|all)"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
# The browser tests' Node and npm, where the machine has none of its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
  "${apt[@]}" update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

scripts_dir=$(cd "$(dirname "$0")" && pwd)
# playwright-core, as the lock file pins it (it brings no browser: the tests
# drive Debian's chromium).
browser_tests=$scripts_dir/../tests/browser
if ! cmp -s "$browser_tests/package-lock.json" "$browser_tests/node_modules/.tavo-lock" 2>/dev/null; then
  (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.tavo-lock)
fi
"$scripts_dir/armhf_deps.sh" --check >/dev/null 2>&1 || "$scripts_dir/armhf_deps.sh"
