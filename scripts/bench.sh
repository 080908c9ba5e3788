#!/usr/bin/env bash
# The benchmark: the module's cost per frame against six direct one-byte
# writes, paced requests against their pauses, and the armhf module's size.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$jobs" --target tavo_cctv >/dev/null
cmake --preset native -DTAVO_ARMHF_MODULE="$PWD/build/armhf/libtavo_cctv.stripped.so" >/dev/null
cmake --build --preset native -j "$jobs" --target module_bench >/dev/null
exec build/native/bench/module_bench --benchmark_color=false "$@"
