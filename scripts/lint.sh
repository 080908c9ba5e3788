#!/usr/bin/env bash
# Static checks on the module: clang-tidy (with .clang-tidy, against the clang
# build's compile database) and cppcheck. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/fuzz/compile_commands.json ] || cmake --preset fuzz >/dev/null
module_sources=(src/core/*.cpp src/ops/*.cpp)

echo "clang-tidy: ${#module_sources[@]} module sources"
if ! out=$(clang-tidy -p build/fuzz --quiet "${module_sources[@]}" 2>&1); then
  grep -v 'warnings generated' <<<"$out"
  exit 1
fi

echo "cppcheck: src/"
# The module is C-like on purpose: raw loops, no STL algorithms.
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr -q \
  -I include -I src -DTAVO_CCTV_BUILD --suppress=missingIncludeSystem --suppress=useStlAlgorithm src/
echo "lint: no findings"
