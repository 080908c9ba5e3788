#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The installed tool finds the installed module by itself, with /proc
# mounted and without it (a tmpfs over /proc in a mount namespace of its
# own): beside the tool, in the prefix's lib/, through the dynamic loader's
# search; and when there is none, "module not found" names every place it
# tried and --module.
# usage: module_search_check.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/tavo-module-search-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A mount namespace where /proc is an empty tmpfs: as root, or in a user
# namespace of our own.
hide=(unshare -m --propagation private)
[ "$(id -u)" -eq 0 ] || hide=(unshare -r -m --propagation private)
if ! "${hide[@]}" sh -c 'mount -t tmpfs none /proc && ! test -e /proc/self/exe'; then
  echo "SKIP: cannot hide /proc here (unshare -m and a tmpfs mount are needed)"
  exit 77
fi
without_proc() { "${hide[@]}" sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component module >/dev/null
cmake --install "$build" --prefix "$prefix" --component tools >/dev/null
module=$(find "$prefix" -name libtavo_cctv.so)
[ -n "$module" ] || fail "no module installed"
tool=$prefix/bin/tavo-ptz

# WHERE PROC COMMAND...: tavo-ptz info must load the module from WHERE.
expect_found() {
  local where=$1 proc=$2 out; shift 2
  if [ "$proc" = hidden ]; then out=$(without_proc "$@" info 2>&1); else out=$("$@" info 2>&1); fi ||
    fail "$* info, /proc $proc: exit $?: $out"
  grep -qE "^module: +$where$" <<<"$out" || fail "$* info, /proc $proc, loaded another module: $(grep '^module' <<<"$out")"
  echo "found $where (/proc $proc), started as ${*: -1}"
}

# The prefix's lib/, by absolute path, by PATH and by a relative path.
for proc in mounted hidden; do
  expect_found "$module" $proc "$tool"
  expect_found "$module" $proc env PATH="$prefix/bin:$PATH" tavo-ptz
  (cd "$prefix" && expect_found "$module" $proc bin/tavo-ptz)
done
# Beside the tool, also when started through a symbolic link.
mkdir "$work/beside" "$work/links"
cp "$tool" "$module" "$work/beside/"
ln -s "$work/beside/tavo-ptz" "$work/links/tavo-ptz"
expect_found "$work/beside/libtavo_cctv.so" hidden "$work/beside/tavo-ptz"
expect_found "$work/beside/libtavo_cctv.so" hidden "$work/links/tavo-ptz"
# Nowhere near the tool: the dynamic loader's search.
mkdir "$work/alone"
cp "$tool" "$work/alone/"
for proc in mounted hidden; do
  expect_found "$(dirname "$module")/libtavo_cctv.so" $proc env LD_LIBRARY_PATH="$(dirname "$module")" "$work/alone/tavo-ptz"
done

# Nowhere at all: exit 2, naming the places and --module.
for proc in mounted hidden; do
  status=0
  if [ "$proc" = hidden ]; then
    out=$(without_proc env -u LD_LIBRARY_PATH "$work/alone/tavo-ptz" info 2>&1) || status=$?
  else
    out=$(env -u LD_LIBRARY_PATH "$work/alone/tavo-ptz" info 2>&1) || status=$?
  fi
  if ldconfig -p 2>/dev/null | grep 'libtavo_cctv\.so ' >/dev/null; then
    echo "this machine has libtavo_cctv.so installed: not found cannot be shown"; break
  fi
  [ "$status" -eq 2 ] || fail "no module anywhere, /proc $proc: exit $status: $out"
  # Beside it, then the install's library directory (multiarch or lib) under the prefix.
  for said in "module not found" "$work/alone/libtavo_cctv.so" "$work/${module#"$prefix"/}" \
              "dynamic loader" "--module"; do
    grep -qF -- "$said" <<<"$out" || fail "no module, /proc $proc: [$out] does not name $said"
  done
  echo "not found (/proc $proc): $out"
done
