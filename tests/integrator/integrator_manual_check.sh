#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# libtavo_cctv(3), as the -dev package installs it, is read on a target or a
# bench without the source tree: it names no file of the tree (docs/...,
# tests/..., build/..., CMakeLists.txt), while it still says what an
# integrator needs (the installed header, the cross recipe, the versions).
# usage: integrator_manual_check.sh MAN_PAGE_GZ
set -euo pipefail
page=$(zcat "$1" | sed 's/\\f\[[A-Z]*\]//g; s/\\-/-/g')
fail() { echo "FAIL: $*"; exit 1; }

tree='(^|[^/[:alnum:]_.-])(docs|tests|packaging|scripts|build|abi|src|tools|cmake|bench)/|CMakeLists\.txt|CMakePresets\.json'
if named=$(grep -nE "$tree" <<<"$page"); then
  fail "libtavo_cctv(3) names files of the source tree:
$named"
fi
for said in /usr/include/tavo_cctv.h '--sysroot=$ROOT' TAVO_CCTV_VERSION 'Multi-Arch: same' 'errno'; do
  grep -qF -- "$said" <<<"$page" || fail "libtavo_cctv(3) does not say $said"
done
echo "libtavo_cctv(3): no path of the source tree, $(wc -l <<<"$page") lines"
