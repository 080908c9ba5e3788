#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The environment the stand-alone armhf tavo-ptz is built in: a Debian 11
# (bullseye) root, made with mmdebstrap, holding bullseye's own armhf cross
# toolchain (gcc 10, binutils 2.35, glibc 2.31) and the static ncurses and
# libevdev of its armhf libncurses-dev and libevdev-dev. A tool linked there
# asks a recorder for nothing newer than bullseye's glibc. Its CMake 3.18
# builds the module alone (tests/integrator/oldest_cmake_check.sh).
# DIR/armhf-glibc holds bullseye's armhf glibc alone (its libc6:armhf), the
# root the armhf tool tests run the tool in (qemu-arm -L) and the booted
# test's guest gives it. scripts/armhf_deps.sh makes it, ahead of any build.
#
#   bullseye_env.sh make DIR [DEB...]
#     makes DIR/root and DIR/armhf-glibc, once: a rerun with the same recipe
#     fetches nothing. Each DEB (header-only libraries from this machine's
#     Debian) is unpacked into the root over bullseye's.
#   bullseye_env.sh run DIR --bind PATH... -- COMMAND [ARG...]
#     runs COMMAND inside DIR/root in a private mount namespace, each PATH
#     bound at the same path inside, from the current directory.
#
# Needs mmdebstrap (scripts/setup.sh), and root or unprivileged user
# namespaces. The packages come from the Debian archive this machine's apt
# already uses.
set -euo pipefail

suite=bullseye
# Bullseye's default cross compiler (gcc 10), its static ncurses and libevdev
# for armhf, and its CMake (3.18), the oldest a firmware tree brings, which
# must build the module alone.
packages=g++-arm-linux-gnueabihf,libncurses-dev:armhf,libevdev-dev:armhf,cmake,make

usage() { sed -n '/^#   bullseye_env.sh make/,/^#$/p' "$0" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
dir=$(realpath -m "$2")
shift 2
root=$dir/root

# The Debian archive of this machine's own apt sources, for another suite.
mirror() {
  apt-get indextargets --format '$(ORIGIN) $(COMPONENT) $(CODENAME) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk '$1 == "Debian" && $2 == "main" && $3 !~ /-/ { print $4; exit }'
}

case $action in
make)
  recipe="$suite $packages$(for deb in "$@"; do printf ' %s' "$(basename "$deb")"; done)"
  if [ -f "$root/.tavo-recipe" ] && [ "$(cat "$root/.tavo-recipe")" = "$recipe" ] &&
    [ -e "$dir/armhf-glibc/lib/ld-linux-armhf.so.3" ]; then
    touch "$root/.tavo-recipe" # up to date for the build that asked
    exit 0
  fi
  command -v mmdebstrap >/dev/null || { echo "bullseye_env: mmdebstrap is missing (scripts/setup.sh)" >&2; exit 1; }
  uri=$(mirror)
  source_line=()
  [ -z "$uri" ] || source_line=("deb $uri $suite main")
  echo "bullseye_env: making the $suite root in $root (once)" >&2
  rm -rf "$root" "$root.tmp"
  mkdir -p "$dir"
  # Documentation and translations are of no use to a compiler.
  mmdebstrap --quiet --variant=apt --architectures="$(dpkg --print-architecture),armhf" \
    --include="$packages" \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    "$suite" "$root.tmp" "${source_line[@]}" >&2
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$root.tmp"
  done
  # Bullseye's armhf glibc as a Debian 11 system has it, and nothing else:
  # the /lib of its libc6:armhf, where the tool tests run the tool.
  rm -rf "$dir/armhf-glibc"
  mkdir -p "$dir/armhf-glibc"
  dpkg-query --admindir="$root.tmp/var/lib/dpkg" -L libc6:armhf | grep '^/lib/.' |
    while read -r file; do
      [ -d "$root.tmp$file" ] && [ ! -L "$root.tmp$file" ] || (cd "$root.tmp" && cp -a --parents ".$file" "$dir/armhf-glibc/")
    done
  printf '%s\n' "$recipe" > "$root.tmp/.tavo-recipe"
  mv "$root.tmp" "$root"
  ;;
run)
  binds=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    [ "$1" = --bind ] && [ $# -ge 2 ] || usage
    binds+=("$2")
    shift 2
  done
  [ $# -ge 2 ] || usage
  shift
  [ -f "$root/.tavo-recipe" ] || { echo "bullseye_env: no environment in $dir (bullseye_env.sh make)" >&2; exit 1; }
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  # The binds live in the namespace alone: nothing stays mounted in the
  # build tree when the command ends.
  exec unshare "${as_root[@]}" --mount --propagation private -- /bin/sh -c '
    root=$1 cwd=$2 count=$3
    shift 3
    while [ "$count" -gt 0 ]; do
      mkdir -p "$root$1" && mount --bind "$1" "$root$1" || exit 125
      shift
      count=$((count - 1))
    done
    exec chroot "$root" /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$cwd" "$@"
  ' sh "$root" "$PWD" "${#binds[@]}" "${binds[@]}" "$@"
  ;;
*) usage ;;
esac
