#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The CMake package: the module and its development files installed into a
# root file system (DESTDIR, prefix /usr), then a small host project
# (tests/integrator/consumer) configured against it with find_package(tavo_cctv
# 1.0 CONFIG), built with the same compiler as the module (a cross build goes
# through a toolchain file that adds the root to CMAKE_FIND_ROOT_PATH, as a
# firmware build does) and run. Asking for version 2 must fail.
# usage: cmake_package_check.sh BUILD_DIR SOURCE_DIR C_COMPILER [TOOLCHAIN_FILE [EMULATOR...]]
set -euo pipefail
build=$1 source=$2 cc=$3
toolchain=${4:-}
shift 3; [ $# -gt 0 ] && shift
emulator=("$@")
. "$(dirname "$0")/check_common.sh"
make_work cmake-package
install_dev_root "$build"
config=$(find "$root" -name tavo_cctv-config.cmake)
[ -n "$config" ] || fail "no tavo_cctv-config.cmake installed"
[ -f "$(dirname "$config")/tavo_cctv-config-version.cmake" ] || fail "no version file beside $config"

args=(-DCMAKE_C_COMPILER="$cc")
if [ -n "$toolchain" ]; then
  printf 'include(%s)\nlist(APPEND CMAKE_FIND_ROOT_PATH %s)\n' "$toolchain" "$root" >"$work/toolchain.cmake"
  args=(-DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_PREFIX_PATH=/usr)
else
  args+=(-DCMAKE_PREFIX_PATH="$root/usr")
fi
cmake -S "$source/tests/integrator/consumer" -B "$work/consumer" "${args[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "find_package(tavo_cctv 1.0 CONFIG) failed"; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the consumer does not build"; }
"${emulator[@]}" "$work/consumer/consumer" || fail "the consumer exited $?"

if cmake -S "$source/tests/integrator/consumer" -B "$work/too-new" "${args[@]}" -DTAVO_WANT_VERSION=2.0 \
     >"$work/too-new.log" 2>&1; then
  fail "find_package(tavo_cctv 2.0) accepted version $(grep -o 'PACKAGE_VERSION "[^"]*"' "$(dirname "$config")/tavo_cctv-config-version.cmake")"
fi
grep -q 'tavo_cctv' "$work/too-new.log" || fail "asking for 2.0 failed, but not on tavo_cctv"
echo "find_package(tavo_cctv CONFIG) gives tavo_cctv::tavo_cctv"
