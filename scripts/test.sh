#!/usr/bin/env bash
# The whole test suite: armhf (under qemu-arm, and a booted ARM guest),
# native, native with sanitizers, the frame decoder and typed input under
# libFuzzer, the armhf module and packages built again from a second clone
# and compared byte for byte, the native suite under valgrind, and the static
# checks. Each step says how long it took (wall clock, and CPU time of its
# processes); docs/developer.md keeps the figures for 2 cores.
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
started=$SECONDS

step() { # NAME COMMAND...
  local name=$1
  shift
  echo "== $name"
  TIMEFORMAT="== $name: %0R s (CPU %0U s user, %0S s system)"
  time "$@"
}
preset() { # PRESET: configure and build, then its tests
  step "$1 build" eval "cmake --preset $1 >/dev/null && cmake --build --preset $1 -j $jobs"
  step "$1 tests" ctest --preset "$1" -j "$jobs"
}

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
step memcheck ctest --preset memcheck -j "$jobs"
step lint scripts/lint.sh
echo "== all steps: $((SECONDS - started)) s"
