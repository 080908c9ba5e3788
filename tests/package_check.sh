#!/usr/bin/env bash
# cpack in the armhf build gives an armhf Debian package holding the stripped
# module, its header and its pkg-config file.
# usage: package_check.sh BUILD_DIR
set -euo pipefail
cd "$1"
out=$(mktemp -d /tmp/tavo-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
echo "$deb"
[ "$(dpkg-deb -f "$deb" Architecture)" = armhf ] || { echo "not armhf"; exit 1; }
contents=$(dpkg-deb -c "$deb")
for f in libtavo_cctv.so include/tavo_cctv.h pkgconfig/tavo_cctv.pc; do
  grep -q "$f" <<<"$contents" || { echo "package lacks $f"; exit 1; }
done
dpkg-deb -x "$deb" "$out/root"
so=$(find "$out/root" -name libtavo_cctv.so)
file -b "$so" | grep -q 'ARM, EABI5.*stripped' || { file "$so"; exit 1; }
file -b "$so" | grep -q 'not stripped' && { echo "module not stripped"; exit 1; }
exit 0
