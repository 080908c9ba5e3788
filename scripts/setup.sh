#!/usr/bin/env bash
# Installs, on Debian 12, whatever the build and the test suite need and the
# machine lacks. Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt=($sudo apt-get -o DPkg::Lock::Timeout=600)

# The armhf build and the booted-system test fetch Debian armhf packages with
# apt (scripts/armhf_debs.sh) into the build directory: the architecture and
# its package lists are needed, but nothing armhf is installed on this
# machine (armhf libraries under /lib would be loaded by qemu-arm beside the
# cross sysroot's glibc). The stand-alone armhf tool is built in a Debian 11
# root that scripts/bullseye_env.sh makes with mmdebstrap, under the build
# directory too.
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup: adding the armhf architecture"
  $sudo dpkg --add-architecture armhf
  need_update=1
fi
if ! apt-cache show busybox-static:armhf >/dev/null 2>&1; then
  need_update=1
fi

packages=(
  cmake make g++ binutils pkg-config file
  googletest libcli11-dev nlohmann-json3-dev libncurses-dev tmux
  libevdev-dev libtomlplusplus-dev
  g++-arm-linux-gnueabihf qemu-user
  mmdebstrap gdb-multiarch
  qemu-system-arm cpio
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind
  libbenchmark-dev
  lintian abigail-tools
  pandoc bash-completion
)

# A name without an architecture means the machine's own (or an "all" package).
native=$(dpkg --print-architecture)
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" != "$1" ] || arch=$native
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eqx "install ok installed ($arch|all)"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
  "${apt[@]}" update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
