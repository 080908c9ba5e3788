#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# The oldest CMake a firmware tree still brings, Debian 11's 3.18, in the
# Debian 11 root the project already has (scripts/bullseye_env.sh), with that
# root's own armhf cross compiler (gcc 10): the module alone configures,
# builds and installs, and the module keeps its ELF contract; the whole tree
# stops at once, naming the CMake it needs and the options of the module
# alone.
# usage: oldest_cmake_check.sh SOURCE_DIR BULLSEYE_DIR READELF
set -euo pipefail
source=$1 bullseye=$2 readelf=$3
. "$(dirname "$0")/check_common.sh"
make_work oldest-cmake
in_root() { "$source/scripts/bullseye_env.sh" run "$bullseye" --bind "$source" --bind "$work" -- "$@"; }

version=$(in_root cmake --version | sed -n 's/^cmake version //p')
[ "${version%.*}" = 3.18 ] || fail "the Debian 11 root's CMake is $version, not 3.18"
cat >"$work/toolchain.cmake" <<'TOOLCHAIN'
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
TOOLCHAIN

in_root cmake -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVO_BUILD_TOOLS=OFF -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_DOCS=OFF >"$work/log" 2>&1 &&
  in_root cmake --build "$work/build" >>"$work/log" 2>&1 &&
  in_root env DESTDIR="$work/staging" cmake --install "$work/build" >>"$work/log" 2>&1 ||
  fail "CMake $version does not build the module alone: $(tail -n 30 "$work/log")"
! grep -q "CMake Warning\|Deprecation" "$work/log" || fail "CMake $version warns: $(grep -A5 'CMake Warning' "$work/log")"
module=$(find "$work/staging" -name libtavo_cctv.so)
[ -n "$module" ] || fail "nothing installed a module: $(cd "$work/staging" && find . -type f)"
for file in usr/include/tavo_cctv.h "$(dirname "${module#"$work/staging/"}")/pkgconfig/tavo_cctv.pc"; do
  [ -f "$work/staging/$file" ] || fail "CMake $version installed no $file"
done
armhf_elf_contract "$source" "$readelf" "$module" "the module CMake $version built"

if in_root cmake -S "$source" -B "$work/whole" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" >"$work/whole.log" 2>&1; then
  fail "CMake $version configured the whole tree"
fi
grep -q "need CMake 3.25 or newer" "$work/whole.log" || fail "the whole tree under CMake $version: $(tail -n 20 "$work/whole.log")"
echo "CMake $version: the module alone builds and installs; the whole tree asks for 3.25"
