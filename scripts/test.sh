#!/usr/bin/env bash
# The whole test suite: native, armhf under qemu-arm, native with sanitizers,
# the frame decoder under libFuzzer, the armhf module and packages rebuilt from
# two clones and compared byte for byte, the native suite under valgrind, and
# the static checks on the module.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
for preset in native armhf sanitize fuzz; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

echo "== reproducible (two clones of HEAD at two paths, armhf module and packages)"
scripts/reproducible.sh
echo "== memcheck"
ctest --preset memcheck -j "$jobs"
echo "== lint"
scripts/lint.sh
