#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# cpack in the armhf or the native build gives the Debian packages of that
# architecture: the module alone (libtavo-cctv), its header, pkg-config file,
# CMake package and manual page (libtavo-cctv-dev, needing the runtime
# package of the same version) and, where the build makes tavo-ptz, the
# bench tool (tavo-ptz). Checks what each holds, what it depends on, that the
# version is the project's throughout (with the packages' revision), the
# Multi-Arch fields, the file modes, the runtime package's symbols file
# through dpkg-shlibdeps, and that lintian finds no error and no warning.
# usage: package_check.sh BUILD_DIR C_COMPILER TRIPLE [SYSROOT EMULATOR...]
#   TRIPLE is the build's library architecture (arm-linux-gnueabihf); SYSROOT
#   and EMULATOR for a cross build: the cross compiler's glibc, and how to
#   run the target's programs here.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
cc=$2 triple=$3
sysroot=${4:-}
shift 3; [ $# -gt 0 ] && shift
emulator=("$@")
out=$(mktemp -d /tmp/tavo-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
tools=$(cache TAVO_BUILD_TOOLS)
arch=$(dpkg-architecture -t "$triple" -qDEB_HOST_ARCH 2>/dev/null)
[ -n "$arch" ] || fail "dpkg-architecture knows no Debian architecture for $triple"

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
expected=(libtavo-cctv libtavo-cctv-dev)
case $tools in ON|on|TRUE|true|1) expected+=(tavo-ptz) ;; esac
made=$(cd "$out" && ls ./*.deb | sed 's|^\./||' | sort)
# The project's version and the packages' revision: 1.0.0-1.
debian_version=$(sed -n "s/^libtavo-cctv_\(${version//./\\.}-[1-9][0-9]*\)_${arch}\.deb$/\1/p" <<<"$made")
[ -n "$debian_version" ] || fail "no libtavo-cctv_${version}-REVISION_${arch}.deb in [$made]"
want=$(for p in "${expected[@]}"; do echo "${p}_${debian_version}_${arch}.deb"; done | sort)
[ "$made" = "$want" ] || fail "cpack made [$made], expected [$want]"
echo "$made"

deb() { echo "$out/$1_${debian_version}_${arch}.deb"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
files() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|'; }
has() { grep -qx "$2" <<<"$(files "$1")" || fail "$1 lacks $2"; }
lacks() { ! grep -q "$2" <<<"$(files "$1")" || fail "$1 holds $2"; }

libdir=/usr/lib/$triple
for p in "${expected[@]}"; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package field $(field "$p" Package)"
  [ "$(field "$p" Version)" = "$debian_version" ] || fail "$p: version $(field "$p" Version), project $version"
  [ "$(field "$p" Architecture)" = "$arch" ] || fail "$p: not $arch"
  # The runtime and -dev of two architectures go side by side on one bench;
  # the tool, one /usr/bin/tavo-ptz, cannot.
  case $p in libtavo-cctv | libtavo-cctv-dev) multi_arch=same ;; *) multi_arch=no ;; esac
  [ "$(field "$p" Multi-Arch)" = "$multi_arch" ] || fail "$p: Multi-Arch [$(field "$p" Multi-Arch)], expected [$multi_arch]"
  [ "$(field "$p" Description | wc -l)" -ge 3 ] || fail "$p: no extended description"
  has "$p" "/usr/share/doc/$p/copyright"
  has "$p" "/usr/share/doc/$p/changelog.Debian.gz"
  dpkg-deb -x "$(deb "$p")" "$out/$p"
  head -1 < <(zcat "$out/$p/usr/share/doc/$p/changelog.Debian.gz") | grep -qF "($debian_version)" ||
    fail "$p: changelog's last entry is not for $debian_version"
  # Modes fixed whatever the umask: control files 0644, directories and
  # programs 0755, every other file 0644.
  bad=$(dpkg-deb --ctrl-tarfile "$(deb "$p")" | tar -tv | awk '$1 != "-rw-r--r--" && $1 !~ /^d/ { print }')
  [ -z "$bad" ] || fail "$p: control members not 0644: $bad"
  bad=$(dpkg-deb -c "$(deb "$p")" | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/ { print }')
  [ -z "$bad" ] || fail "$p: files of unexpected mode: $bad"
  bad=$(dpkg-deb -c "$(deb "$p")" | awk '$1 == "-rwxr-xr-x" && $6 !~ /^\.\/usr\/bin\// { print }')
  [ -z "$bad" ] || fail "$p: executable outside /usr/bin: $bad"
done

# The runtime package: the stripped module alone, in the multiarch library
# directory, with the ldconfig trigger.
has libtavo-cctv "$libdir/libtavo_cctv.so"
lacks libtavo-cctv '\.h$'
lacks libtavo-cctv '\.pc$'
lacks libtavo-cctv /usr/bin/
so=$out/libtavo-cctv$libdir/libtavo_cctv.so
machine() { readelf -h "$1" | grep -E '^ *(Class|Machine|Flags):'; }
[ "$(machine "$so")" = "$(machine "$build/libtavo_cctv.so")" ] || fail "the packaged module is not for the build's machine: $(file "$so")"
file -b "$so" | grep -q ', stripped' || fail "module not stripped: $(file "$so")"
dpkg-deb --ctrl-tarfile "$(deb libtavo-cctv)" | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libtavo-cctv has no ldconfig trigger"
# Each package's copyright file is the machine-readable one, MIT, with the
# licence's text.
for p in libtavo-cctv libtavo-cctv-dev; do
  text=$(dpkg-deb --fsys-tarfile "$(deb "$p")" | tar -xO "./usr/share/doc/$p/copyright")
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$text" &&
    grep -qx 'License: MIT' <<<"$text" && grep -qx 'Copyright: 2026 The tavo_cctv authors' <<<"$text" &&
    grep -qF 'Permission is hereby granted, free of charge, to any person obtaining a copy' <<<"$text" ||
    fail "$p's copyright file is not the MIT one: $(head -n 12 <<<"$text")"
done
# Its symbols file names every entry point the module exports, no more, each
# at the symbol version the module defines it at (TAVO_CCTV_1.0 for those of
# 1.0) and dated by a release from 1.0.0 to the project's version.
symbols=$(dpkg-deb --ctrl-tarfile "$(deb libtavo-cctv)" | tar -xO ./symbols) || fail "libtavo-cctv has no symbols file"
[ "$(head -1 <<<"$symbols")" = "libtavo_cctv.so libtavo-cctv #MINVER#" ] || fail "symbols file starts: $(head -1 <<<"$symbols")"
while read -r name since; do
  dpkg --compare-versions "$since" ge 1.0.0 && dpkg --compare-versions "$since" le "$version" ||
    fail "symbols file dates $name $since, outside 1.0.0 to $version"
done < <(tail -n +2 <<<"$symbols" | grep -v '^\* ')
listed=$(tail -n +2 <<<"$symbols" | grep -v '^\* ' | awk '{ print $1 }' | sort)
exported=$(readelf -W --dyn-syms "$so" | awk '$5 == "GLOBAL" && $7 != "UND" && $4 == "FUNC" { sub(/@@/, "@", $8); print $8 }' | sort)
! grep -v '@TAVO_CCTV_1\.0$' <<<"$listed" | grep -q . || fail "symbols file lists entry points of 1.0 outside TAVO_CCTV_1.0: $listed"
[ -n "$exported" ] || fail "readelf finds no export in the module"
[ "$listed" = "$exported" ] || fail "symbols file lists [$(paste -sd' ' <<<"$listed")], the module exports [$(paste -sd' ' <<<"$exported")]"
# A host linked with -ltavo_cctv: dpkg-shlibdeps finds the runtime package
# through that file.
shlibs=$out/shlibdeps
mkdir -p "$shlibs/debian"
touch "$shlibs/debian/control"
dpkg-deb -R "$(deb libtavo-cctv)" "$shlibs/libtavo-cctv"
printf '#include <tavo_cctv.h>\nint main(void) { return ptz_set_address(-1, 1) == -1 ? 0 : 1; }\n' >"$shlibs/host.c"
mkdir -p "$shlibs/debian/host/usr/bin" "$shlibs/debian/host/DEBIAN"
"$cc" -std=c99 -I"$source/include" "$shlibs/host.c" -L"$shlibs/libtavo-cctv$libdir" -ltavo_cctv \
  -o "$shlibs/debian/host/usr/bin/host"
libc_dir=()
[ -z "$sysroot" ] || libc_dir=(-l"$sysroot/lib")
needs=$(cd "$shlibs" && dpkg-shlibdeps -O -S"$shlibs/libtavo-cctv" -l"$shlibs/libtavo-cctv$libdir" \
  "${libc_dir[@]}" "$shlibs/debian/host/usr/bin/host" 2>&1) ||
  fail "dpkg-shlibdeps on a host linked with -ltavo_cctv: $needs"
echo "a host linked with -ltavo_cctv: $needs"
# The host calls ptz_set_address alone: it needs the release that brought it.
since=$(awk '$1 == "ptz_set_address@TAVO_CCTV_1.0" { print $2 }' <<<"$symbols")
grep -qE "(=|, )libtavo-cctv \(>= ${since//./\\.}\)" <<<"$needs" || fail "dpkg-shlibdeps gives no libtavo-cctv (>= $since): $needs"
! grep -q 'warning' <<<"$needs" || fail "dpkg-shlibdeps warns: $needs"

# Its libc6 version covers every glibc symbol version the module needs.
depends=$(field libtavo-cctv Depends)
[[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || fail "libtavo-cctv Depends: $depends"
declared=${BASH_REMATCH[1]}
needed=$(readelf -V "$so" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
[ -n "$needed" ] || fail "no glibc symbol version found in the module"
dpkg --compare-versions "$declared" ge "$needed" || fail "libtavo-cctv asks for libc6 $declared, the module needs $needed"

# The development package: header, .pc, CMake package and manual page, for
# the runtime package of its version, each named in its description.
for said in tavo_cctv.h tavo_cctv.pc 'CMake package' 'libtavo_cctv(3)'; do
  grep -qF "$said" <<<"$(field libtavo-cctv-dev Description)" || fail "libtavo-cctv-dev's description leaves out $said"
done
has libtavo-cctv-dev /usr/include/tavo_cctv.h
has libtavo-cctv-dev "$libdir/pkgconfig/tavo_cctv.pc"
has libtavo-cctv-dev "$libdir/cmake/tavo_cctv/tavo_cctv-config.cmake"
has libtavo-cctv-dev "$libdir/cmake/tavo_cctv/tavo_cctv-config-version.cmake"
has libtavo-cctv-dev /usr/share/man/man3/libtavo_cctv.3.gz
lacks libtavo-cctv-dev '\.so$'
[ "$(field libtavo-cctv-dev Depends)" = "libtavo-cctv (= $debian_version)" ] ||
  fail "libtavo-cctv-dev Depends: $(field libtavo-cctv-dev Depends)"
pc=$out/libtavo-cctv-dev$libdir/pkgconfig/tavo_cctv.pc
grep -qx "Version: $version" "$pc" || fail ".pc version: $(grep Version "$pc")"
# Plain paths under /usr, where the package puts the files.
for variable in prefix=/usr libdir=$libdir includedir=/usr/include; do
  [ "$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --variable="${variable%%=*}" tavo_cctv)" = "${variable#*=}" ] ||
    fail ".pc: ${variable%%=*} is $(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --variable="${variable%%=*}" tavo_cctv), not ${variable#*=}"
done

# The tool package: tavo-ptz, with the module and every library it links
# declared, and a libc6 new enough for its glibc symbol versions.
if [[ " ${expected[*]} " == *" tavo-ptz "* ]]; then
  has tavo-ptz /usr/bin/tavo-ptz
  has tavo-ptz /usr/share/man/man1/tavo-ptz.1.gz
  has tavo-ptz /usr/share/bash-completion/completions/tavo-ptz
  lacks tavo-ptz '\.so'
  tool=$out/tavo-ptz/usr/bin/tavo-ptz
  [ "$(machine "$tool")" = "$(machine "$build/libtavo_cctv.so")" ] || fail "the packaged tool is not for the build's machine: $(file "$tool")"
  file -b "$tool" | grep -q ', stripped' || fail "tool not stripped: $(file "$tool")"
  depends=$(field tavo-ptz Depends)
  echo "tavo-ptz Depends: $depends"
  grep -qF "libtavo-cctv (= $debian_version)" <<<"$depends" || fail "tavo-ptz does not depend on libtavo-cctv (= $debian_version)"
  for lib in $(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
      libc.so.6 | libm.so.6 | ld-linux*.so.*) package=libc6 ;;
      *.so.*) package=${lib%%.so.*}${lib##*.so.}; package=${package//_/-} ;; # libncursesw.so.6 -> libncursesw6, libgcc_s.so.1 -> libgcc-s1
      *) fail "tavo-ptz needs $lib, which has no version" ;;
    esac
    [[ ", $depends" == *", $package ("* ]] || fail "tavo-ptz needs $lib but does not depend on $package"
  done
  [[ $depends =~ (^|, )libc6\ \(\>=\ ([0-9.]+)\) ]] || fail "tavo-ptz: no versioned libc6"
  declared=${BASH_REMATCH[2]}
  needed=$(readelf -V "$tool" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  dpkg --compare-versions "$declared" ge "$needed" || fail "tavo-ptz asks for libc6 $declared, needs $needed"
  # Hardened as Debian builds programs: bound at load (-z now), read-only
  # relocations, fortified libc calls (_FORTIFY_SOURCE=2). The 64-bit file
  # offsets are held by a static_assert in the tool's sources.
  # (Read whole first: grep -q ending a pipe early would fail it under pipefail.)
  dynamic=$(readelf -d "$tool") segments=$(readelf -lW "$tool")
  imports=$(readelf -W --dyn-syms "$tool" | awk '$7 == "UND" { print $8 }')
  grep -qE '\(FLAGS(_1)?\).*\bNOW\b' <<<"$dynamic" || fail "tavo-ptz is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$segments" || fail "tavo-ptz has no RELRO segment"
  grep -qE '^__[a-z0-9_]+_chk(@|$)' <<<"$imports" || fail "tavo-ptz calls no fortified function (_FORTIFY_SOURCE)"
  lintian_hardening=$(lintian -I --tag-display-limit 0 "$(deb tavo-ptz)" 2>&1 | grep 'hardening' || true)
  [ -z "$lintian_hardening" ] || fail "lintian on tavo-ptz: $lintian_hardening"
  # It runs from the package, with the module from the runtime package and
  # the libraries of the packages it depends on (in a cross build, the ones
  # the build unpacked: TAVO_PACKAGED_TOOL_LIBRARY_PATH, from the test).
  libs=${TAVO_PACKAGED_TOOL_LIBRARY_PATH:-}
  info=$(LD_LIBRARY_PATH=$libs "${emulator[@]}" "$tool" --module "$so" info) ||
    fail "the packaged tavo-ptz does not run"
  grep -q 'protocol: TAVO-CCTV' <<<"$info" || fail "tavo-ptz info: $info"
  packaged=$(LD_LIBRARY_PATH=$libs "${emulator[@]}" "$tool" --version)
  [ "$packaged" = "tavo-ptz $version" ] || fail "the packaged tavo-ptz --version: $packaged"
fi

# lintian: no error and no warning on any of them (notes are listed).
debs=(); for p in "${expected[@]}"; do debs+=("$(deb "$p")"); done
report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 |
  sed "s|$out/||g" | grep -v 'running with root privileges' || true)
echo "lintian: $(grep -c '^E:' <<<"$report" || true) errors, $(grep -c '^W:' <<<"$report" || true) warnings"
if [ -n "$report" ]; then echo "$report"; fi
! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
! grep -q '^W:' <<<"$report" || fail "lintian reports warnings"
exit 0
