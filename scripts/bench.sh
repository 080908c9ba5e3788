#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The benchmark: the module's cost per frame against six direct one-byte
# writes, paced requests against their pauses, and the armhf module's size.
# bench.sh --pad instead boots the ARM guest for the pad's benchmark:
# release-to-stop latency and CPU while idle (tests/target/pad_latency.txt).
# bench.sh --panel [RELEASES] instead holds serve's pad in Debian's chromium
# and lets it go, 50 times by default: release in the page to the stop's
# first frame on the camera's line, on loopback (bench/panel_release_bench.mjs).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
if [ "${1-}" = --pad ]; then
  cmake --preset armhf >/dev/null
  exec cmake --build --preset armhf -j "$jobs" --target pad_bench
fi
if [ "${1-}" = --panel ]; then
  cmake --preset native >/dev/null
  cmake --build --preset native -j "$jobs" --target tavo-ptz tavo_cctv >/dev/null
  exec node bench/panel_release_bench.mjs build/native/tools/tavo-ptz build/native/libtavo_cctv.so "${2:-50}"
fi
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$jobs" --target tavo_cctv >/dev/null
cmake --preset native -DTAVO_ARMHF_MODULE="$PWD/build/armhf/libtavo_cctv.stripped.so" >/dev/null
cmake --build --preset native -j "$jobs" --target module_bench >/dev/null
exec build/native/bench/module_bench --benchmark_color=false "$@"
