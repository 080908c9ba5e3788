#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Static checks: reuse lint (every file of the tree has its licence and
# copyright: an SPDX header, or .reuse/dep5 for a file that carries no
# comment; scripts/add_licence_headers.sh adds the headers), and on the
# module and the tools clang-tidy (with .clang-tidy, and tools/.clang-tidy
# for the tools, against the clang build's compile database) and cppcheck.
# Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "reuse lint"
if ! out=$(reuse lint 2>&1); then
  sed -n '/^# MISSING COPYRIGHT AND LICENSING INFORMATION/,/^# SUMMARY/p' <<<"$out" | sed '$d'
  tail -n 3 <<<"$out"
  echo "lint: scripts/add_licence_headers.sh adds the header to a source file; .reuse/dep5 covers data files"
  exit 1
fi

[ -f build/fuzz/compile_commands.json ] || cmake --preset fuzz >/dev/null
# The one source made at build time that a tool source includes (the pad's
# event names): made, so that clang-tidy finds it however far the build is.
cmake --build build/fuzz --target tavo_event_names >/dev/null
module_sources=(src/core/*.cpp src/ops/*.cpp)
tool_sources=(tools/support/*.cpp tools/support/model/*.cpp tools/ptz/main.cpp tools/ptz/*/*.cpp tools/ptz/*/*/*.cpp)

echo "clang-tidy: ${#module_sources[@]} module sources, ${#tool_sources[@]} tool sources"
# Each with its own compile command: clang-tidy would guess one, from a
# neighbour's, for a source the database lacks.
for source in "${module_sources[@]}" "${tool_sources[@]}"; do
  grep -qF "\"file\": \"$PWD/$source\"" build/fuzz/compile_commands.json ||
    { echo "lint: build/fuzz/compile_commands.json has no command for $source"; exit 1; }
done
# One file a process, a few at a time: the tools' headers are heavy.
if ! out=$(printf '%s\n' "${module_sources[@]}" "${tool_sources[@]}" |
           xargs -P "$(nproc)" -n 1 clang-tidy -p build/fuzz --quiet 2>&1); then
  grep -v 'warnings generated' <<<"$out"
  exit 1
fi

echo "cppcheck: src/"
# The module is C-like on purpose: raw loops, no STL algorithms.
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr -q \
  -I include -I src -DTAVO_CCTV_BUILD --suppress=missingIncludeSystem --suppress=useStlAlgorithm src/
echo "cppcheck: tools/"
# The tools keep a plain loop where it reads as well as an algorithm would.
cppcheck --enable=warning,style,performance,portability --std=c++17 --error-exitcode=1 --inline-suppr -q \
  -I include -I tools --suppress=missingIncludeSystem --suppress=useStlAlgorithm tools/
echo "lint: no findings"
