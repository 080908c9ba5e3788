#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# What the armhf build takes from Debian, fetched ahead of it, so that no
# configure and no build ever runs apt or mmdebstrap (a firmware build is
# offline and unprivileged):
#   DIR/debs/      armhf packages (scripts/armhf_debs.sh): the static and
#                  shared ncurses and libevdev the armhf tool links, the
#                  target C library the integrator checks build hosts
#                  against, and the header-only libraries put into the
#                  Debian 11 root;
#   DIR/bullseye/  the Debian 11 root (scripts/bullseye_env.sh) that builds
#                  the stand-alone armhf tool, and where the oldest CMake
#                  the module supports builds it.
#
#   armhf_deps.sh [DIR]          fetches and makes what is missing
#   armhf_deps.sh --check [DIR]  fetches nothing: prints DIR and exits 0 when
#                                everything is there, else says what to run
#
# DIR defaults to $TAVO_ARMHF_DEPS, else ${XDG_CACHE_HOME:-$HOME/.cache}/tavo_cctv/armhf:
# outside the work tree, so that every clone and build of the project on
# this machine shares one copy, at one path. scripts/setup.sh runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
dir=${1:-${TAVO_ARMHF_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tavo_cctv/armhf}}
dir=$(realpath -m "$dir")

# Where each is used: cmake/tool_libraries.cmake (the -dev packages unpacked
# for the static libraries and headers; the runtime ones for the packaged
# tool), tests/integrator/CMakeLists.txt (the target C library),
# cmake/standalone_tool.cmake (the header-only libraries, :all or armhf).
packages=(
  libncurses-dev libevdev-dev
  libncursesw6 libtinfo6 libevdev2
  libc6 libc6-dev linux-libc-dev
  libcli11-dev:all nlohmann-json3-dev:all libtomlplusplus-dev
)
header_packages=(libcli11-dev nlohmann-json3-dev libtomlplusplus-dev)

# The recipe: the packages fetched here and those of the Debian 11 root, so
# that a tree that needs another package sends its configure back here.
recipe="${packages[*]} $(grep '^packages=' "$here/bullseye_env.sh")"
stamp=$dir/.tavo-deps

if [ "$check" -eq 1 ]; then
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    echo "$dir"
    exit 0
  fi
  if [ -f "$stamp" ]; then
    echo "armhf_deps: $dir was made for another recipe: run scripts/setup.sh again" >&2
  else
    echo "armhf_deps: $dir does not hold what the armhf build takes from Debian: run scripts/setup.sh" >&2
  fi
  exit 1
fi

rm -f "$stamp"
mkdir -p "$dir"
debs=()
while read -r deb; do debs+=("$deb"); done < <("$here/armhf_debs.sh" "$dir/debs" "${packages[@]}")
headers=()
for name in "${header_packages[@]}"; do
  for deb in "${debs[@]}"; do
    case $(basename "$deb") in "${name}"_*) headers+=("$deb") ;; esac
  done
done
"$here/bullseye_env.sh" make "$dir/bullseye" "${headers[@]}"
printf '%s\n' "$recipe" >"$stamp"
echo "armhf_deps: $dir is ready" >&2
