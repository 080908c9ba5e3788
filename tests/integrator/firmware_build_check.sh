#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The module alone as a firmware build makes it, the integrator's guide
# followed as written (BUILDING THE MODULE IN A FIRMWARE TREE): a git archive
# of the tree unpacked as tavo_cctv-VERSION/, the guide's commands with its
# SYSROOT and CROSS lines pointed at a root of the target's libc6-dev (the
# .debs in TAVO_TARGET_LIBC_DEBS, colon-separated) and at this machine's
# cross compiler, run with pandoc and git hidden (a file that cannot be run,
# bind-mounted over each in a mount namespace of its own) and without
# SOURCE_DATE_EPOCH. The staging directory must hold the module, the header,
# the .pc file and the CMake package, and nothing else, and the module must
# keep its ELF contract. Exit 77 (skipped) where the tree is no git clone or
# no mount namespace can be made.
# usage: firmware_build_check.sh SOURCE_DIR C_COMPILER VERSION READELF
set -euo pipefail
source=$1 cc=$2 version=$3 readelf=$4
. "$(dirname "$0")/check_common.sh"
make_work firmware

# What is committed, with the work tree's changes to it.
git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "SKIP: $source is not a git clone"; exit 77; }
tree=$(git -C "$source" stash create 2>/dev/null || true)
git -C "$source" archive --format=tar --prefix="tavo_cctv-$version/" "${tree:-HEAD}" | tar -x -C "$work"

sysroot=$work/sysroot
IFS=: read -ra debs <<<"${TAVO_TARGET_LIBC_DEBS:?the target C library packages}"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$sysroot"; done

recipe=$(awk '$0 == "```sh" { inside = 1; text = ""; next }
  inside && $0 == "```" { inside = 0; if (index(text, "TAVO_BUILD_DOCS=OFF")) { printf "%s", text; exit } next }
  inside { text = text $0 "\n" }' "$source/docs/integrator.md")
[ "$(grep -c '^SYSROOT=\|^CROSS=' <<<"$recipe")" = 2 ] ||
  fail "docs/integrator.md has no firmware recipe with a SYSROOT= and a CROSS= line"
sed -e "s|^SYSROOT=.*|SYSROOT=$sysroot|" -e "s|^CROSS=.*|CROSS=${cc%gcc}|" <<<"$recipe" >"$work/recipe.sh"

hide=(unshare -m --propagation private)
[ "$(id -u)" -eq 0 ] || hide=(unshare -r -m --propagation private)
"${hide[@]}" true 2>/dev/null || { echo "SKIP: no mount namespace here (unshare -m)"; exit 77; }
: >"$work/not-a-program"
hidden=()
for program in pandoc git; do
  if path=$(command -v "$program"); then hidden+=("$(realpath "$path")"); fi
done
# shellcheck disable=SC2016
"${hide[@]}" bash -c '
  work=$1; shift
  for path in "$@"; do mount --bind "$work/not-a-program" "$path" || exit 1; done
  if pandoc --version || git --version; then echo "pandoc or git still runs"; exit 1; fi >/dev/null 2>&1
  cd "$work" && exec env -u SOURCE_DATE_EPOCH STAGING="$work/staging" bash -euo pipefail recipe.sh
' sh "$work" "${hidden[@]}" >"$work/recipe.log" 2>&1 ||
  fail "the firmware recipe, with ${hidden[*]:-nothing} hidden:
$(cat "$work/recipe.sh")
$(tail -n 30 "$work/recipe.log")"

# The module, the header, the .pc file and the CMake package, nothing else.
module=$(cd "$work/staging" && find . -name libtavo_cctv.so | sed 's|^\./||')
[ -n "$module" ] || fail "no module in the staging directory: $(cd "$work/staging" && find . -type f)"
libdir=$(dirname "$module")
got=$(cd "$work/staging" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "$module" usr/include/tavo_cctv.h "$libdir/pkgconfig/tavo_cctv.pc" \
  "$libdir"/cmake/tavo_cctv/tavo_cctv-{config,config-version,targets,targets-release}.cmake | sort)
[ "$got" = "$want" ] || fail "the staging directory holds:
$got
expected:
$want"
grep -qx 'prefix=/usr' "$work/staging/$libdir/pkgconfig/tavo_cctv.pc" || fail "the .pc file: $(head -3 "$work/staging/$libdir/pkgconfig/tavo_cctv.pc")"
armhf_elf_contract "$source" "$readelf" "$work/staging/$module" "the firmware build's module"
echo "firmware build, with ${hidden[*]:-nothing} hidden: $(tr '\n' ' ' <<<"$got")"
