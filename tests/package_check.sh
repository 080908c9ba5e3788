#!/usr/bin/env bash
# cpack in the armhf build gives the Debian packages: the module alone
# (libtavo-cctv), its header and pkg-config file (libtavo-cctv-dev, needing the
# runtime package of the same version) and, where the build makes tavo-ptz,
# the bench tool (tavo-ptz). Checks what each holds, what it depends on, that
# the version is the project's throughout, and that lintian finds no error.
# usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d /tmp/tavo-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
tools=$(cache TAVO_BUILD_TOOLS)

(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
expected=(libtavo-cctv libtavo-cctv-dev)
case $tools in ON|on|TRUE|true|1) expected+=(tavo-ptz) ;; esac
made=$(cd "$out" && ls ./*.deb | sed 's|^\./||' | sort)
want=$(for p in "${expected[@]}"; do echo "${p}_${version}_armhf.deb"; done | sort)
[ "$made" = "$want" ] || fail "cpack made [$made], expected [$want]"
echo "$made"

deb() { echo "$out/$1_${version}_armhf.deb"; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
files() { dpkg-deb -c "$(deb "$1")" | awk '{print $6}' | grep -v '/$' | sed 's|^\./|/|'; }
has() { grep -qx "$2" <<<"$(files "$1")" || fail "$1 lacks $2"; }
lacks() { ! grep -q "$2" <<<"$(files "$1")" || fail "$1 holds $2"; }

libdir=/usr/lib/arm-linux-gnueabihf
for p in "${expected[@]}"; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$p: Package field $(field "$p" Package)"
  [ "$(field "$p" Version)" = "$version" ] || fail "$p: version $(field "$p" Version), project $version"
  [ "$(field "$p" Architecture)" = armhf ] || fail "$p: not armhf"
  [ "$(field "$p" Description | wc -l)" -ge 3 ] || fail "$p: no extended description"
  has "$p" "/usr/share/doc/$p/copyright"
  has "$p" "/usr/share/doc/$p/changelog.gz"
  dpkg-deb -x "$(deb "$p")" "$out/$p"
  head -1 < <(zcat "$out/$p/usr/share/doc/$p/changelog.gz") | grep -qF "($version)" ||
    fail "$p: changelog's last entry is not for $version"
done

# The runtime package: the stripped armhf module alone, in the multiarch
# library directory, with the ldconfig trigger.
has libtavo-cctv "$libdir/libtavo_cctv.so"
lacks libtavo-cctv '\.h$'
lacks libtavo-cctv '\.pc$'
lacks libtavo-cctv /usr/bin/
so=$out/libtavo-cctv$libdir/libtavo_cctv.so
file -b "$so" | grep -q 'ARM, EABI5.*stripped' || fail "$(file "$so")"
! file -b "$so" | grep -q 'not stripped' || fail "module not stripped"
dpkg-deb --ctrl-tarfile "$(deb libtavo-cctv)" | tar -xO ./triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libtavo-cctv has no ldconfig trigger"
# Its libc6 version covers every glibc symbol version the module needs.
depends=$(field libtavo-cctv Depends)
[[ $depends =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] || fail "libtavo-cctv Depends: $depends"
declared=${BASH_REMATCH[1]}
needed=$(readelf -V "$so" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
[ -n "$needed" ] || fail "no glibc symbol version found in the module"
dpkg --compare-versions "$declared" ge "$needed" || fail "libtavo-cctv asks for libc6 $declared, the module needs $needed"

# The development package: header and .pc, for the runtime package of its version.
has libtavo-cctv-dev /usr/include/tavo_cctv.h
has libtavo-cctv-dev "$libdir/pkgconfig/tavo_cctv.pc"
lacks libtavo-cctv-dev '\.so$'
[ "$(field libtavo-cctv-dev Depends)" = "libtavo-cctv (= $version)" ] ||
  fail "libtavo-cctv-dev Depends: $(field libtavo-cctv-dev Depends)"
pc=$out/libtavo-cctv-dev$libdir/pkgconfig/tavo_cctv.pc
grep -qx "Version: $version" "$pc" || fail ".pc version: $(grep Version "$pc")"
[ "$(realpath -m "$(PKG_CONFIG_LIBDIR=$(dirname "$pc") pkg-config --variable=libdir tavo_cctv)")" = "$out/libtavo-cctv-dev$libdir" ] ||
  fail ".pc libdir does not follow the install prefix"

# The tool package: armhf tavo-ptz, with the module and every library it
# links declared, and a libc6 new enough for its glibc symbol versions.
if [[ " ${expected[*]} " == *" tavo-ptz "* ]]; then
  has tavo-ptz /usr/bin/tavo-ptz
  lacks tavo-ptz '\.so'
  tool=$out/tavo-ptz/usr/bin/tavo-ptz
  file -b "$tool" | grep -q 'ARM, EABI5.*stripped' || fail "$(file "$tool")"
  depends=$(field tavo-ptz Depends)
  echo "tavo-ptz Depends: $depends"
  grep -qF "libtavo-cctv (= $version)" <<<"$depends" || fail "tavo-ptz does not depend on libtavo-cctv (= $version)"
  for lib in $(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    case $lib in
      libc.so.6 | libm.so.6 | ld-linux-armhf.so.3) package=libc6 ;;
      *.so.*) package=${lib%%.so.*}${lib##*.so.} ;; # libncursesw.so.6 -> libncursesw6
      *) fail "tavo-ptz needs $lib, which has no version" ;;
    esac
    grep -qE "(^|, )$package \(" <<<"$depends" || fail "tavo-ptz needs $lib but does not depend on $package"
  done
  [[ $depends =~ (^|, )libc6\ \(\>=\ ([0-9.]+)\) ]] || fail "tavo-ptz: no versioned libc6"
  declared=${BASH_REMATCH[2]}
  needed=$(readelf -V "$tool" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  dpkg --compare-versions "$declared" ge "$needed" || fail "tavo-ptz asks for libc6 $declared, needs $needed"
  # It runs from the package, with the module from the runtime package and
  # the libraries of the packages it depends on (the ones the build unpacked).
  libs=$(find "$build/armhf-ncurses-shared" -name '*.so.*' -printf '%h\n' 2>/dev/null | sort -u | paste -sd:)
  info=$(qemu-arm -L /usr/arm-linux-gnueabihf -E "LD_LIBRARY_PATH=$libs" "$tool" --module "$so" info) ||
    fail "the packaged tavo-ptz does not run"
  grep -q 'protocol: TAVO-CCTV' <<<"$info" || fail "tavo-ptz info: $info"
fi

# lintian: no error on any of them (warnings and notes are listed).
debs=(); for p in "${expected[@]}"; do debs+=("$(deb "$p")"); done
report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 |
  sed "s|$out/||g" | grep -v 'running with root privileges' || true)
echo "lintian: $(grep -c '^E:' <<<"$report" || true) errors, $(grep -c '^W:' <<<"$report" || true) warnings"
if [ -n "$report" ]; then echo "$report"; fi
! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
exit 0
