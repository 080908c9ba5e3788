#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# How the module binds to a host, by this build's compiler (under the
# emulator in a cross build):
#   - a host with a delay_usec() of its own, linked with -ltavo_cctv and
#     loading the module from a program built with -rdynamic: the module's
#     pauses stay the module's (hosts/own_delay_host.c);
#   - a host linked against a module from before the exports had a symbol
#     version still loads this one and drives the camera;
#   - a host that needs the node of a later release (TAVO_CCTV_1.1) is
#     refused at start, saying so, before it runs.
# usage: host_binding_check.sh MODULE C_COMPILER [EMULATOR...]
set -euo pipefail
module=$1 cc=$2
shift 2
emulator=("$@")
hosts=$(dirname "$0")/hosts
source=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/check_common.sh"
make_work host-binding
moddir=$(dirname "$module")
run() { # DIR PROGRAM ARG...: with DIR's libtavo_cctv.so where the loader looks
  local dir=$1
  shift
  if [ ${#emulator[@]} -gt 0 ]; then "${emulator[@]}" -E LD_LIBRARY_PATH="$dir" "$@"; else LD_LIBRARY_PATH="$dir" "$@"; fi
}
build() { "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$source/include" "$@"; }

# Linked, against this module: its references carry the node TAVO_CCTV_1.0.
build -DTAVO_LINKED "$hosts/own_delay_host.c" -L"$moddir" -ltavo_cctv -o "$work/linked"
out=$(run "$moddir" "$work/linked" 2>&1) || fail "linked host with its own delay_usec: $out"
echo "linked: $out"
# Loaded, from a program that exports its own symbols.
build -rdynamic "$hosts/own_delay_host.c" -ldl -o "$work/loaded"
out=$(run "$moddir" "$work/loaded" "$module" 2>&1) || fail "loading host with its own delay_usec: $out"
echo "loaded: $out"

# Built before: linked against a module whose exports have no version.
mkdir -p "$work/old" "$work/newer"
build -shared -fPIC -Wl,-soname,libtavo_cctv.so "$hosts/stub_module.c" -o "$work/old/libtavo_cctv.so"
build -DTAVO_LINKED "$hosts/own_delay_host.c" -L"$work/old" -ltavo_cctv -o "$work/old-host"
if readelf -V "$work/old-host" | grep -q TAVO_CCTV; then fail "the old host asks for a TAVO_CCTV node"; fi
out=$(run "$moddir" "$work/old-host" 2>&1) || fail "a host built before the symbol version: $out"
echo "built before the node: $out"

# Built against a later release, which adds ptz_zoom_to in TAVO_CCTV_1.1.
cat >"$work/newer/map" <<'MAP'
TAVO_CCTV_1.0 { global: ptz_set_address; ptz_set_move; local: *; };
TAVO_CCTV_1.1 { global: ptz_zoom_to; } TAVO_CCTV_1.0;
MAP
build -shared -fPIC -DTAVO_NEWER -Wl,-soname,libtavo_cctv.so -Wl,--version-script="$work/newer/map" \
  "$hosts/stub_module.c" -o "$work/newer/libtavo_cctv.so"
build -Wl,-z,lazy "$hosts/newer_node_host.c" -L"$work/newer" -ltavo_cctv -o "$work/newer-host"
run "$work/newer" "$work/newer-host" >/dev/null || fail "the newer host does not run against its own release"
if out=$(run "$moddir" "$work/newer-host" 2>&1); then fail "a host needing TAVO_CCTV_1.1 ran: $out"; fi
grep -q "TAVO_CCTV_1.1' not found" <<<"$out" || fail "a host needing TAVO_CCTV_1.1 was refused, but said: $out"
! grep -q started <<<"$out" || fail "a host needing TAVO_CCTV_1.1 started before it was refused: $out"
echo "needing TAVO_CCTV_1.1: refused at start: $out"
