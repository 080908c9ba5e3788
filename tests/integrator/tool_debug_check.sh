#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The copy of tavo-ptz for a recorder is stripped, and gdb still finds its
# debug information: beside it by the debug link (TOOL.debug), and by build
# id under the directory's .build-id/ when the stripped file lies elsewhere.
# usage: tool_debug_check.sh GDB READELF TOOL.stripped
set -euo pipefail
gdb=$1 readelf=$2 stripped=$3
dir=$(dirname "$stripped")
status=0

sections=$("$readelf" -S -W "$stripped")
for section in .symtab .debug_info .debug_line; do
  if grep -q " $section " <<<"$sections"; then
    echo "the stripped copy still has $section"
    status=1
  fi
done
id() { "$readelf" -n "$1" 2>/dev/null | sed -n 's/.*Build ID: //p'; }
build_id=$(id "$stripped")
[ -n "$build_id" ] || { echo "the stripped copy has no build id"; exit 1; }
by_id=$dir/.build-id/${build_id:0:2}/${build_id:2}.debug
[ -f "$by_id" ] || { echo "no debug file by build id: $by_id"; exit 1; }
[ "$(id "$by_id")" = "$build_id" ] || { echo "$by_id is another build's"; status=1; }
echo "build id $build_id, $(du -k "$stripped" | cut -f 1) KiB stripped, debug file $by_id"

# gdb runs no program here: it tells where main is defined, which only the
# debug information knows.
where() { "$gdb" -nx -batch -iex "set debug-file-directory $2" -ex "info functions ^main(" "$1" 2>&1 | tr '\n' ' '; }
by_link=$(where "$stripped" /nonexistent)
echo "by the debug link: $by_link"
grep -q 'File [^ ]*/main\.cpp:[[:space:]]*[0-9]*:[[:space:]]*int main(' <<<"$by_link" || { echo "gdb found no debug information by the link"; status=1; }

elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere"' EXIT
cp "$stripped" "$elsewhere/tavo-ptz"
by_build_id=$(where "$elsewhere/tavo-ptz" "$dir")
echo "by the build id: $by_build_id"
grep -q 'File [^ ]*/main\.cpp:[[:space:]]*[0-9]*:[[:space:]]*int main(' <<<"$by_build_id" || { echo "gdb found no debug information by the build id"; status=1; }
exit $status
