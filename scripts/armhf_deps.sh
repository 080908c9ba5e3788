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
#                  the module supports builds it;
#   DIR/bullseye/civetweb/  the source of civetweb, the control panel's HTTP
#                  and WebSocket server, from this Debian's source package:
#                  Debian ships no static library of it, which the armhf
#                  tool links, so its build compiles this source
#                  (cmake/tool_libraries.cmake).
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
civetweb=$dir/bullseye/civetweb

if [ "$check" -eq 1 ]; then
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ] && [ -f "$civetweb/src/civetweb.c" ]; then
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

# The source package of this machine's Debian, through apt's own source
# download, with package lists of their own (this machine's apt has no
# deb-src lines): the archive and suite this machine's apt already uses.
if [ ! -f "$civetweb/src/civetweb.c" ]; then
  echo "armhf_deps: fetching the civetweb source package" >&2
  apt_dir=$dir/source-apt
  uri=$(apt-get indextargets --format '$(ORIGIN) $(COMPONENT) $(CODENAME) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk '$1 == "Debian" && $2 == "main" && $3 !~ /-/ { print $4; exit }')
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  rm -rf "$apt_dir" "$civetweb" "$civetweb.tmp"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/fetched"
  echo "deb-src ${uri:-http://deb.debian.org/debian/} $suite main" >"$apt_dir/sources.list"
  source_apt=(-o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent)
  apt-get "${source_apt[@]}" update -qq 2>&1 | grep -v unsandboxed >&2 || true
  (cd "$apt_dir/fetched" && apt-get "${source_apt[@]}" source --download-only -qq civetweb 2>&1 | grep -v unsandboxed >&2 || true)
  dpkg-source --no-check -x "$apt_dir"/fetched/civetweb_*.dsc "$civetweb.tmp" >/dev/null
  mv "$civetweb.tmp" "$civetweb"
  rm -rf "$apt_dir"
fi
printf '%s\n' "$recipe" >"$stamp"
echo "armhf_deps: $dir is ready" >&2
