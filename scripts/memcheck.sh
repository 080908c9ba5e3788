#!/usr/bin/env bash
# The native suite's test programs, and the demo, under valgrind memcheck.
set -euo pipefail
cd "$(dirname "$0")/.."

vg=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect)
for t in module_tests reliability_tests bench_tool_tests; do
  echo "memcheck: $t"
  "${vg[@]}" "build/native/tests/$t" --gtest_brief=1
done
echo "memcheck: tavo-ptz demo"
"${vg[@]}" build/native/tools/tavo-ptz demo >/dev/null
echo "memcheck: clean"
