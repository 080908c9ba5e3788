#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Installs the built module under a throw-away prefix and builds two small C
# hosts against the installed header and pkg-config file: one that links the
# module, one that loads it with dlopen. Runs them (under the emulator when
# cross-building).
# usage: install_check.sh BUILD_DIR SOURCE_DIR C_COMPILER [EMULATOR...]
set -euo pipefail
build=$1 source=$2 cc=$3
shift 3
emulator=("$@")

prefix=$(mktemp -d /tmp/tavo-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

# The module's component and the development one (header, .pc), as the
# runtime and development packages hold them.
cmake --install "$build" --prefix "$prefix/root" --component module >/dev/null
cmake --install "$build" --prefix "$prefix/root" --component dev >/dev/null
pc=$(find "$prefix/root" -name tavo_cctv.pc)
[ -n "$pc" ] || { echo "no tavo_cctv.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc") PKG_CONFIG_SYSROOT_DIR= PKG_CONFIG_LIBDIR=$(dirname "$pc")
cflags=$(pkg-config --cflags tavo_cctv)
libs=$(pkg-config --libs tavo_cctv)
libdir=$(pkg-config --variable=libdir tavo_cctv)
[ -f "$libdir/libtavo_cctv.so" ] || { echo "pkg-config libdir $libdir has no module"; exit 1; }

cat > "$prefix/linked.c" <<'C'
#include <stdio.h>
#include <string.h>
#include <tavo_cctv.h>
int main(void)
{
    module_info info;
    memset(&info, 0, sizeof info);
    ptz_get_module_info(&info);
    printf("linked: %s %s\n", info.name, info.version);
    return strcmp(info.protocol, "TAVO-CCTV") != 0 || ptz_set_address(-1, 1) != -1;
}
C
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $cflags "$prefix/linked.c" $libs -o "$prefix/linked"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror -D_POSIX_C_SOURCE=200809L $cflags "$source/tests/module/c_host.c" -ldl -o "$prefix/loader"

LD_LIBRARY_PATH="$libdir" "${emulator[@]}" "$prefix/linked"
"${emulator[@]}" "$prefix/loader" "$libdir/libtavo_cctv.so"
