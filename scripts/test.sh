#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The whole test suite: armhf (under qemu-arm, and a booted ARM guest),
# native, native with sanitizers, the frame decoder and typed input under
# libFuzzer, the armhf module and packages built again from a second clone
# and compared byte for byte, the native suite under valgrind, and the static
# checks. Each step says how long it took (wall clock, and the CPU time of
# its processes); docs/developer.md keeps the figures for 2 cores.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

# The armhf build is the reproducibility check's reference: made under umask
# 022 in UTC, from the commit's own date, it is compared with a clone built
# under 002 in another time zone.
umask 022
export TZ=UTC
unset SOURCE_DATE_EPOCH
jobs=$(nproc)
# The native tests wait (on the tool, a pseudo-terminal) far more than they
# compute: twice as many as there are cores run at once. The armhf ones
# compute, emulated, beside the booted guest: as many as there are cores.
test_jobs=$((2 * jobs))
started=$SECONDS

step() { # NAME COMMAND...
  local name=$1
  shift
  echo "== $name"
  TIMEFORMAT="== $name: %0R s (CPU %0U s user, %0S s system)"
  time "$@"
}
preset() { # PRESET: configure and build, then its tests
  local test_jobs=$test_jobs
  [ "$1" != armhf ] || test_jobs=$jobs
  step "$1 build" eval "cmake --preset $1 >/dev/null && cmake --build --preset $1 -j $jobs"
  step "$1 tests" ctest --preset "$1" -j "$test_jobs"
}

# The static checks need only the fuzz build's compile database. They run
# from the start beside the other steps, on CPU time nothing else wants
# (SCHED_IDLE: the builds and the tests are never slowed by them), in a
# process group of their own, and are waited for at the end.
cmake --preset fuzz >/dev/null
lint_log=$(mktemp /tmp/tavo-lint-XXXXXX)
set -m
(
  TIMEFORMAT="== lint (beside the other steps): %0R s (CPU %0U s user, %0S s system)"
  time chrt --idle 0 scripts/lint.sh
) >"$lint_log" 2>&1 &
lint=$!
set +m
trap 'kill -- -$lint 2>/dev/null || true; rm -f "$lint_log"' EXIT

# armhf first: the native build's packages are installed beside its own.
preset armhf
preset native
preset sanitize
preset fuzz
if [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  step "reproducible (a clone of HEAD at another path against build/armhf)" scripts/reproducible.sh --against build/armhf
else
  echo "the work tree differs from HEAD: its build cannot be the reference, two clones of HEAD are compared"
  step "reproducible (two clones of HEAD at two paths)" scripts/reproducible.sh
fi
step memcheck ctest --preset memcheck -j "$test_jobs"

echo "== lint"
lint_status=0
wait "$lint" || lint_status=$?
cat "$lint_log"
[ "$lint_status" -eq 0 ] || { echo "lint failed"; exit "$lint_status"; }
echo "== all steps: $((SECONDS - started)) s"
