#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# The tree as a firmware build or a recorder daemon takes it in: a release
# tarball (a git archive of the tree, with the work tree's changes), built
# offline (a network namespace of its own) and unprivileged (as nobody),
# with apt, apt-get, sudo and mmdebstrap standing by to tell on any call:
#   - vendored in a parent project (parent/), by add_subdirectory and by
#     FetchContent: the parent links tavo_cctv::tavo_cctv and runs; the tree
#     adds no test to the parent's ctest, nothing to its cache but what
#     project() and FetchContent write themselves (and the check's own
#     TAVO_SOURCE), no CPack configuration,
#     no bench tool, GoogleTest or man page; a warning the parent's flags
#     bring does not stop it unless TAVO_WERROR is on; BUILD_SHARED_LIBS=OFF
#     is refused, saying so;
#   - cross-built at the top level with the default options and a
#     compilers-only toolchain file, without the Debian packages the armhf
#     tool takes: the configure stops, naming scripts/setup.sh, having run
#     no package manager; the module alone builds.
# Exit 77 (skipped) where the tree is no git clone or no namespace can be made.
# usage: subproject_check.sh SOURCE_DIR CROSS_C_COMPILER VERSION
set -euo pipefail
source=$1 cross_cc=$2 version=$3
. "$(dirname "$0")/check_common.sh"
make_work subproject
chmod 755 "$work"

git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIP: $source is not a git clone"; exit 77; }
tree=$(git -C "$source" stash create 2>/dev/null || true)
tarball=$work/tavo_cctv-$version.tar.gz
git -C "$source" archive --format=tar.gz --prefix="tavo_cctv-$version/" -o "$tarball" "${tree:-HEAD}"
tar -xzf "$tarball" -C "$work"
vendored=$work/tavo_cctv-$version
parent=$vendored/tests/integrator/parent

# Stand-ins that log any call of a package manager, and fail it.
mkdir -p "$work/shims" "$work/home"
for program in apt apt-get sudo mmdebstrap; do
  printf '#!/bin/sh\necho "%s $*" >>%s/calls\nexit 1\n' "$program" "$work" >"$work/shims/$program"
  chmod 755 "$work/shims/$program"
done
: >"$work/calls"
chmod 666 "$work/calls"
chown -R nobody: "$work/home"
isolated=(unshare -n)
[ "$(id -u)" -eq 0 ] || isolated=(unshare -rn)
"${isolated[@]}" true 2>/dev/null || { echo "SKIP: no network namespace here (unshare -n)"; exit 77; }
as_nobody=()
[ "$(id -u)" -ne 0 ] || as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
offline() { # DIR COMMAND...: in DIR, offline, unprivileged
  local dir=$1
  shift
  mkdir -p "$dir"
  [ "$(id -u)" -ne 0 ] || chown nobody: "$dir"
  (cd "$dir" && "${isolated[@]}" "${as_nobody[@]}" env -i PATH="$work/shims:/usr/bin:/bin" HOME="$work/home" "$@")
}
no_calls() { [ ! -s "$work/calls" ] || fail "$1 ran a package manager: $(cat "$work/calls")"; }
cache_names() { sed -n 's/^\([A-Za-z_][A-Za-z0-9_.-]*\):.*/\1/p' "$1/CMakeCache.txt" | sort; }

offline "$work/none" cmake -S "$parent" -B . -DTAVO_VENDOR=none >"$work/none.log" 2>&1 ||
  fail "the parent alone does not configure: $(tail -n 20 "$work/none.log")"
for way in subdirectory fetch; do
  at=$vendored
  [ $way = subdirectory ] || at=file://$tarball
  build=$work/$way
  offline "$build" cmake -S "$parent" -B . -DTAVO_VENDOR=$way -DTAVO_SOURCE="$at" \
    -DCMAKE_CXX_FLAGS=-Wpadded >"$build.log" 2>&1 || fail "vendored by $way, the parent does not configure: $(tail -n 30 "$build.log")"
  offline "$build" cmake --build . >>"$build.log" 2>&1 || fail "vendored by $way, the parent does not build: $(tail -n 30 "$build.log")"
  grep -q -- "-Wpadded" "$build.log" || fail "vendored by $way: the parent's -Wpadded brought no warning to see"
  out=$(offline "$build" ./recorder 2>&1) || fail "vendored by $way, the recorder fails: $out"
  tests=$(offline "$build" ctest -N | sed -n 's/^Total Tests: //p')
  [ "$tests" = 1 ] || fail "vendored by $way, the parent's ctest holds $tests tests: $(offline "$build" ctest -N)"
  [ ! -e "$build/CPackConfig.cmake" ] || fail "vendored by $way, a CPackConfig.cmake lies in the parent's build"
  # What was built, not the sources FetchContent brought (the bash
  # completion there is named after the tool).
  made=$(cd "$build" && find . -path './_deps/*-src' -prune -o \( -name 'libgtest*' -o -name 'tavo-ptz' -o -name '*.3.gz' -o -name '*_tests' \) -print)
  [ -z "$made" ] || fail "vendored by $way, the tree built more than the module: $made"
  added=$(comm -13 <(cache_names "$work/none") <(cache_names "$build") |
    grep -Ev '^tavo_cctv_(SOURCE_DIR|BINARY_DIR|IS_TOP_LEVEL)$|^CMAKE_PROJECT_VERSION|^FETCHCONTENT_|^TAVO_SOURCE$' || true)
  [ -z "$added" ] || fail "vendored by $way, the tree wrote into the parent's cache: $(paste -sd' ' <<<"$added")"
  echo "vendored by $way: $out"
done
no_calls "a vendored tree"

# TAVO_WERROR on: the parent's warning is an error again.
if offline "$work/werror" cmake -S "$parent" -B . -DTAVO_VENDOR=subdirectory -DTAVO_SOURCE="$vendored" \
    -DCMAKE_CXX_FLAGS=-Wpadded -DTAVO_WERROR=ON >"$work/werror.log" 2>&1 &&
   offline "$work/werror" cmake --build . --target tavo_cctv >>"$work/werror.log" 2>&1; then
  fail "with TAVO_WERROR=ON, -Wpadded's warnings did not stop the module's build"
fi
# BUILD_SHARED_LIBS=OFF: refused, saying why.
if offline "$work/static" cmake -S "$parent" -B . -DTAVO_VENDOR=subdirectory -DTAVO_SOURCE="$vendored" \
    -DBUILD_SHARED_LIBS=OFF >"$work/static.log" 2>&1; then
  fail "BUILD_SHARED_LIBS=OFF was accepted"
fi
grep -q "not made as a static archive" "$work/static.log" || fail "BUILD_SHARED_LIBS=OFF refused, but: $(tail -n 20 "$work/static.log")"

# A cross build at the top level with the default options, as a firmware
# recipe that leaves the tools on runs it (with the release's date, which the
# man pages need from a tarball).
cat >"$work/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER $cross_cc)
set(CMAKE_CXX_COMPILER ${cross_cc%gcc}g++)
TOOLCHAIN
if offline "$work/cross" env SOURCE_DATE_EPOCH=1767225600 cmake -S "$vendored" -B . -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    >"$work/cross.log" 2>&1; then
  fail "the cross configure with the tools on went through without the Debian packages"
fi
grep -q "run scripts/setup.sh" "$work/cross.log" || fail "the cross configure stopped, but did not say what to run: $(tail -n 20 "$work/cross.log")"
no_calls "the cross configure"
offline "$work/cross-module" cmake -S "$vendored" -B . -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DTAVO_BUILD_TOOLS=OFF -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_DOCS=OFF >"$work/cross-module.log" 2>&1 &&
  offline "$work/cross-module" cmake --build . >>"$work/cross-module.log" 2>&1 ||
  fail "the module alone does not cross-build offline: $(tail -n 20 "$work/cross-module.log")"
no_calls "the module's cross build"
echo "cross, tools on: stopped with: $(grep -m1 -o 'run scripts/setup.sh[^.]*' "$work/cross.log")"
echo "a vendored tree is the module alone; nothing ran a package manager"
