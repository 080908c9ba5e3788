#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Both architectures on one bench: the runtime and -dev packages of this
# build (the bench's own architecture) and of the armhf build, made by
# cpack, go into a scratch dpkg root with armhf added as a foreign
# architecture: the armhf pair first, then the native pair, as a bench that
# cross-builds gets them. All four must stay installed, each module in its
# own multiarch directory, dpkg's audit must find nothing, and removing the
# native pair must leave the armhf one whole (the files both share, the
# header among them, stay). libc6 is not in the root: that one dependency
# is left unchecked.
# usage: multiarch_check.sh NATIVE_BUILD_DIR ARMHF_BUILD_DIR
set -euo pipefail
native=$1 armhf=$2
. "$(dirname "$0")/check_common.sh"
if [ ! -f "$armhf/CMakeCache.txt" ]; then
  echo "SKIP: no armhf build in $armhf (cmake --preset armhf && cmake --build --preset armhf)"
  exit 77
fi
make_work multiarch

declare -A triple=([armhf]=arm-linux-gnueabihf)
arches=(armhf "$(dpkg --print-architecture)")
triple[${arches[1]}]=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
declare -A build=([armhf]=$armhf [${arches[1]}]=$native)
for arch in "${arches[@]}"; do
  (cd "${build[$arch]}" && cpack -G DEB -D CPACK_COMPONENTS_ALL="module;dev" -B "$work/$arch" >/dev/null) ||
    fail "cpack in ${build[$arch]}"
done

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg=(dpkg --root="$root" --force-script-chrootless --ignore-depends="libc6:armhf,libc6:$(dpkg --print-architecture)")
"${dpkg[@]}" --add-architecture armhf
for arch in "${arches[@]}"; do
  "${dpkg[@]}" -i "$work/$arch"/*.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i of the $arch packages: $(cat "$work/dpkg.log")"
done
state() { dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}${binary:Package}\n' | sort; }
want=$(for p in libtavo-cctv libtavo-cctv-dev; do for arch in "${arches[@]}"; do echo "ii $p:$arch"; done; done | sort)
[ "$(state)" = "$want" ] || fail "installed side by side: [$(state)], expected [$want]"
audit=$("${dpkg[@]}" --audit 2>&1) || fail "dpkg --audit: $audit"
[ -z "$audit" ] || fail "dpkg --audit: $audit"
for arch in "${arches[@]}"; do
  for file in libtavo_cctv.so pkgconfig/tavo_cctv.pc cmake/tavo_cctv/tavo_cctv-config.cmake; do
    [ -f "$root/usr/lib/${triple[$arch]}/$file" ] || fail "no $arch $file after both were installed"
  done
  cmp -s "$root/usr/lib/${triple[$arch]}/libtavo_cctv.so" "$work/$arch-module" 2>/dev/null ||
    dpkg-deb --fsys-tarfile "$work/$arch"/libtavo-cctv_*.deb | tar -xO "./usr/lib/${triple[$arch]}/libtavo_cctv.so" >"$work/$arch-module"
  cmp -s "$root/usr/lib/${triple[$arch]}/libtavo_cctv.so" "$work/$arch-module" || fail "the $arch module is not its package's"
done
echo "side by side: $(state | tr '\n' ' ')"

"${dpkg[@]}" --purge "libtavo-cctv-dev:${arches[1]}" "libtavo-cctv:${arches[1]}" >"$work/dpkg.log" 2>&1 ||
  fail "purging the ${arches[1]} packages: $(cat "$work/dpkg.log")"
[ "$(state)" = "$(printf 'ii libtavo-cctv-dev:armhf\nii libtavo-cctv:armhf')" ] || fail "after the purge: [$(state)]"
for file in usr/lib/arm-linux-gnueabihf/libtavo_cctv.so usr/include/tavo_cctv.h usr/share/man/man3/libtavo_cctv.3.gz; do
  [ -f "$root/$file" ] || fail "purging the ${arches[1]} packages took /$file from the armhf ones"
done
[ ! -e "$root/usr/lib/${triple[${arches[1]}]}/libtavo_cctv.so" ] || fail "the ${arches[1]} module outlived its purge"
audit=$("${dpkg[@]}" --audit 2>&1) && [ -z "$audit" ] || fail "dpkg --audit after the purge: $audit"
echo "the ${arches[1]} pair purged, the armhf pair whole"
