#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The main job: build the module and the bench tool, then run the demo: a
# virtual camera on a pseudo-terminal driven through the module, with every
# request's frames checked. Also builds the armhf module and tool for the recorder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target tavo-ptz tavo_cctv >/dev/null
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$jobs" --target tavo_cctv tavo-ptz >/dev/null
echo "armhf module for the recorder: $PWD/build/armhf/libtavo_cctv.stripped.so"
echo "armhf bench tool:              $PWD/build/armhf/tools/tavo-ptz.stripped (glibc 2.30 or newer)"
echo "its debug information:         $PWD/build/armhf/tools/tavo-ptz.debug"
echo
exec build/native/tools/tavo-ptz demo
