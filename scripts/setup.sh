#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the test suite need and the
# machine lacks. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config file
  googletest libcli11-dev nlohmann-json3-dev libncurses-dev tmux
  g++-arm-linux-gnueabihf qemu-user
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind
  libbenchmark-dev
  lintian abigail-tools
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
