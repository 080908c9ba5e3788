#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
#
# Puts the project's SPDX identifier and copyright line at the top of each
# tracked source file that lacks them, in the comment syntax of its type
# (after a #! line, kept first). A file that already names an SPDX licence
# near its top is left as it is, so a second run changes nothing. Files of a
# type that carries no comment (JSON, corpora, the ABI dump) are covered by
# .reuse/dep5 instead and are skipped, as are the licence texts.
#   add_licence_headers.sh [PATH...]   tracked files under each PATH (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
# The tag is spelt in two pieces, so that reuse does not read this script's
# own code as a second licence header.
tag="SPDX-License"-Identifier
spdx="$tag: MIT"
copyright="Copyright (c) 2026 The tavo_cctv authors"

style() { # FILE: the comment style of its type, or nothing
  case $1 in
    include/*.h | *.c | *.h.in) echo block ;;
    *.cpp | *.hpp | *.cc | *.def | *.h) echo slashes ;;
    *.sh | *.cmake | *CMakeLists.txt | *.pl | *.py | *.toml | *.pc.in | *.lintian-overrides* | \
      *.supp | */triggers | .gitignore | */.gitignore | .clang-tidy | */.clang-tidy | .ci/run | */completion/*) echo hash ;;
    *.lua) echo dashes ;;
    *) head -n 1 "$1" | grep -q '^#!' && echo hash || true ;;
  esac
}

changed=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  head -n 12 "$file" | grep -q "$tag:" && continue
  kind=$(style "$file")
  [ -n "$kind" ] || continue
  case $kind in
    block) header="/*\n * $spdx\n * $copyright\n */\n" ;;
    slashes) header="// $spdx\n// $copyright\n" ;;
    hash) header="# $spdx\n# $copyright\n" ;;
    dashes) header="-- $spdx\n-- $copyright\n" ;;
  esac
  tmp=$(mktemp)
  if head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; printf '%b' "$header"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%b' "$header"; cat "$file"; } >"$tmp"
  fi
  cat "$tmp" >"$file" # keeps the file's mode
  rm -f "$tmp"
  echo "licence header: $file"
  changed=$((changed + 1))
done < <(git ls-files -z -- "${@:-.}")
echo "add_licence_headers: $changed files given the header"
