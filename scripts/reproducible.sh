#!/usr/bin/env bash
# Two clones of the current commit at two different paths, each configured
# with the armhf preset, built (the module, and tavo-ptz where the armhf build
# makes it) and packed with cpack, at different times, under different umasks
# (for the clone and build, and for cpack) and time zones, and without
# SOURCE_DATE_EPOCH in the environment. The module (as built and as stripped), its ABI dump and
# every package must be the same bytes. Only what is committed is compared:
# commit first. TAVO_KEEP=1 keeps the clones.
# usage: scripts/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1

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
    cmake --build --preset armhf -j "$jobs" --target packaged
    # The ABI dump, written where the baseline lies in this clone.
    cmake --build --preset armhf --target abi_baseline
    cd build/armhf
    umask "$4"
    cpack
  ) >"$clone.log" 2>&1 || { tail -n 40 "$clone.log"; echo "building $clone failed"; exit 1; }
}

start=$SECONDS
build "$first" 022 UTC 022
sleep 1 # later file times in the second clone
build "$second" 002 America/New_York 077

cd "$work"
status=0
files=(build/armhf/libtavo_cctv.so build/armhf/libtavo_cctv.stripped.so abi/libtavo_cctv.abi)
for deb in "$first"/build/armhf/*.deb; do files+=("build/armhf/$(basename "$deb")"); done
[ ${#files[@]} -ge 5 ] || { echo "cpack made fewer than two packages"; exit 1; }
for f in "${files[@]}"; do
  a=$first/$f b=$second/$f
  if [ ! -f "$b" ]; then
    echo "DIFFERS  $f: only the first clone has it"; status=1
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
  [ -f "$first/build/armhf/$(basename "$deb")" ] || { echo "DIFFERS  $(basename "$deb"): only the second clone has it"; status=1; }
done
echo "two clones built and packed in $((SECONDS - start)) s"
exit $status
