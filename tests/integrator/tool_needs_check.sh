#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The stand-alone armhf tavo-ptz needs nothing on the target but glibc's own
# libraries (libc, libm, and libdl, libpthread, libutil, librt where a glibc
# before 2.34 keeps calls there): no shared C++ runtime, libgcc_s or ncurses,
# and no glibc symbol version newer than the README says.
# usage: tool_needs_check.sh READELF TOOL NEWEST_GLIBC
set -euo pipefail
readelf=$1 tool=$2 newest=$3

needed=$("$readelf" -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needs: $(tr '\n' ' ' <<<"$needed")"
status=0
for lib in $needed; do
  case $lib in
    libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | libutil.so.1 | librt.so.1 | ld-linux-armhf.so.3) ;;
    *) echo "needs $lib, which is not part of glibc"; status=1 ;;
  esac
done

versions=$("$readelf" -V "$tool" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV)
highest=$(tail -n 1 <<<"$versions")
echo "glibc symbol versions: $(tr '\n' ' ' <<<"$versions")"
echo "at $highest: $("$readelf" --dyn-syms -W "$tool" | grep -o "[^ ]*@$highest\b" | sed 's/@.*//' | sort -u | tr '\n' ' ')"
if [ "$(printf '%s\n' "$highest" "GLIBC_$newest" | sort -V | tail -n 1)" != "GLIBC_$newest" ]; then
  echo "needs $highest, newer than the glibc $newest the README promises"
  status=1
fi
exit $status
