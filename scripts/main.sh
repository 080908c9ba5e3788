#!/usr/bin/env bash
# Builds the module for the recorder (armhf) and shows what a host can resolve.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset armhf >/dev/null
cmake --build --preset armhf -j "$(nproc)" --target tavo_cctv >/dev/null

module="$PWD/build/armhf/libtavo_cctv.so"
echo "module: $module"
file -b "$module"
echo "exports:"
arm-linux-gnueabihf-readelf --dyn-syms -W "$module" |
  awk '$5 == "GLOBAL" && $7 != "UND" { print "  " $8 }' | sort
