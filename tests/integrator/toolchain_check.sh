#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# A toolchain file names its binutils, and they win over a stale cache: a
# throw-away C project is configured with the toolchain file and a cache
# that already holds the host's binutils (what a build directory keeps when
# it was configured before the cross binutils were installed); every one the
# build uses must be PREFIX<tool> and answer --version.
# usage: toolchain_check.sh TOOLCHAIN_FILE PREFIX [-DVAR=VALUE...]
set -euo pipefail
toolchain=$1 prefix=$2
shift 2
# In the current directory (CTest's, in the build tree): the Debian 11 root's
# compilers see the build tree alone.
work=$(mktemp -d "$PWD/tavo-toolchain-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

tools="ar ranlib nm objcopy objdump readelf strip addr2line"
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  echo 'project(binutils C)'
  for tool in $tools; do echo "message(STATUS \"$tool=\${CMAKE_${tool^^}}\")"; done
  echo 'message(STATUS "ld=${CMAKE_LINKER}")'
} >"$work/CMakeLists.txt"
stale=()
for tool in $tools; do stale+=("-DCMAKE_${tool^^}:FILEPATH=/usr/bin/$tool"); done
stale+=(-DCMAKE_LINKER:FILEPATH=/usr/bin/ld)
cmake -S "$work" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${stale[@]}" "$@" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "configuring with $toolchain failed"; }
for tool in $tools ld; do
  got=$(sed -n "s/^-- $tool=//p" "$work/log")
  [ "$got" = "$prefix$tool" ] || fail "$toolchain: $tool is [$got], not $prefix$tool"
  "$got" --version >/dev/null 2>&1 || fail "$toolchain: $got --version fails"
done
echo "$toolchain: $tools ld are ${prefix}*, over a cache holding the host's"
