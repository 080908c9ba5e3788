#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The armhf module (as built and as stripped), its ABI dump and every package
# must be the same bytes from any clone of a commit, built and packed at any
# time, under any umask and in any time zone, without SOURCE_DATE_EPOCH in
# the environment. A clone of the current commit, at another path, is
# configured with the armhf preset, built (what the packages hold, and the
# ABI dump) and packed with cpack, later, cloned and built under umask 002,
# packed under 077, in another time zone; it is compared with
#   --against BUILD_DIR  an armhf build already made from this very commit
#                        (scripts/test.sh: build/armhf, made under umask 022
#                        in UTC), whose packages are made now; the work tree
#                        must be what is committed;
#   otherwise            a first clone, made, built and packed under umask
#                        022 in UTC.
# Only what is committed is compared. TAVO_KEEP=1 keeps the clones.
# usage: scripts/reproducible.sh [--against BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
against=
if [ "${1:-}" = --against ]; then
  against=$(cd "$2" && pwd)
elif [ $# -gt 0 ]; then
  sed -n 's/^# usage: //p' "$0" >&2; exit 2
fi
jobs=$(nproc)

work=$(mktemp -d /tmp/tavo-reproducible-XXXXXX)
[ -n "${TAVO_KEEP:-}" ] && echo "keeping $work" || trap 'rm -rf "$work"' EXIT
first=$work/a/tavo_cctv
second=$work/second-clone/at/another/depth/tavo_cctv

build() { # CLONE UMASK TZ PACK_UMASK
  local clone=$1
  # Output goes to a log, shown if the build fails.
  mkdir -p "$(dirname "$clone")"
  (
    # The clone's file modes follow the umask (a triggers file of 0664
    # under 002): the packages must not.
    umask "$2"
    git clone -q "$repo" "$clone"
    cd "$clone"
    export TZ=$3
    unset SOURCE_DATE_EPOCH
    # Nothing is built at install time beyond what the packages hold: the
    # test suite is not needed to compare them.
    cmake --preset armhf -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
    cmake --build --preset armhf -j "$jobs" --target packaged abi_dump
    cd build/armhf
    umask "$4"
    cpack
  ) >"$clone.log" 2>&1 || { tail -n 40 "$clone.log"; echo "building $clone failed"; exit 1; }
}

start=$SECONDS
files=(libtavo_cctv.so libtavo_cctv.stripped.so libtavo_cctv.abi)
if [ -n "$against" ]; then
  # The reference is the build itself: its tree must be this commit's.
  [ -z "$(git status --porcelain --untracked-files=no)" ] ||
    { echo "the work tree differs from HEAD: commit first, or run without --against"; exit 1; }
  [ "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$against/CMakeCache.txt")" = "$repo" ] ||
    { echo "$against is not a build of $repo"; exit 1; }
  reference=$work/reference
  mkdir -p "$reference"
  cmake --build "$against" -j "$jobs" --target packaged abi_dump >"$reference.log" 2>&1 &&
    (cd "$against" && cpack -B "$reference") >>"$reference.log" 2>&1 ||
    { tail -n 40 "$reference.log"; echo "packing $against failed"; exit 1; }
  for f in "${files[@]}"; do cp "$against/$f" "$reference/"; done
  echo "reference: $against"
else
  build "$first" 022 UTC 022
  reference=$first/build/armhf
  sleep 1 # later file times in the second clone
fi
build "$second" 002 America/New_York 077

status=0
for deb in "$reference"/*.deb; do files+=("$(basename "$deb")"); done
[ ${#files[@]} -ge 5 ] || { echo "cpack made fewer than two packages"; exit 1; }
for f in "${files[@]}"; do
  a=$reference/$f b=$second/build/armhf/$f
  if [ ! -f "$b" ]; then
    echo "DIFFERS  $f: only the reference has it"; status=1
  elif cmp -s "$a" "$b"; then
    echo "same     $(sha256sum "$a" | cut -c1-16)  $f"
  else
    echo "DIFFERS  $f"; status=1
    case $f in
      *.deb) diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") || true
             diff <(dpkg-deb -I "$a") <(dpkg-deb -I "$b") || true ;;
      *) cmp "$a" "$b" || true ;;
    esac
  fi
done
for deb in "$second"/build/armhf/*.deb; do
  [ -f "$reference/$(basename "$deb")" ] || { echo "DIFFERS  $(basename "$deb"): only the second clone has it"; status=1; }
done
echo "built and packed in $((SECONDS - start)) s"
exit $status
