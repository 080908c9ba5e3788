#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The public header in every C and C++ standard a host may be written in,
# each with -Wall -Wextra -pedantic -Werror: header_check.c must compile as
# C and as C++, with the header's version equal to the project's. Its layout
# checks must still hold in each: with a record made larger (a macro turns
# module_info's protocol into two of them) the compile must fail, naming the
# check that failed.
# usage: header_check.sh C_COMPILER CXX_COMPILER SOURCE_DIR PROJECT_VERSION
set -euo pipefail
cc=$1 cxx=$2 source=$3 version=$4
IFS=. read -r major minor patch <<<"$version"
work=$(mktemp -d /tmp/tavo-header-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

standards="c89 c99 c11 c17 c++98 c++03 c++11 c++17 c++20"
for std in $standards; do
  case $std in
    c++*) compile=("$cxx" -x c++) ;;
    *) compile=("$cc" -x c) ;;
  esac
  compile+=(-std="$std" -Wall -Wextra -pedantic -Werror -I"$source/include"
    -DTAVO_PROJECT_MAJOR="$major" -DTAVO_PROJECT_MINOR="$minor" -DTAVO_PROJECT_PATCH="$patch"
    -c "$source/tests/module/header_check.c" -o "$work/header.o")
  "${compile[@]}" 2>"$work/err" || fail "-std=$std: $(cat "$work/err")"
  if "${compile[@]}" -D'protocol=protocol[2]' 2>"$work/err"; then
    fail "-std=$std: a 90-byte module_info passed the header's layout checks"
  fi
  grep -q 'info_size_70' "$work/err" || fail "-std=$std: a 90-byte module_info failed, but not on its size: $(cat "$work/err")"
  echo "-std=$std: compiles, and its layout checks hold"
done
