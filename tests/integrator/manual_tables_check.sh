#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The manual's tables that the tool makes from its own tables (the requests
# and their bits, the joystick's keys) stand in the manual exactly as
# `tavo-ptz describe WHAT` makes them, between the lines
#   <!-- made by `tavo-ptz describe WHAT`: ... -->
#   <!-- end of what tavo-ptz describe made -->
# With --write, the manual is brought up to date instead of checked.
# usage: manual_tables_check.sh [--write] TAVO_PTZ MANUAL
set -uo pipefail
write=''
[ "${1-}" = --write ] && { write=1; shift; }
tool=$1 manual=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -r "$manual" ] || fail "no $manual"

made=$(mktemp /tmp/tavo-manual-XXXXXX)
trap 'rm -f "$made" "$made.new"' EXIT
start='^<!-- made by `tavo-ptz describe ([a-z-]+)`'
end='^<!-- end of what tavo-ptz describe made -->$'
what='' blocks=0
while IFS= read -r line; do
  if [[ -z $what && $line =~ $start ]]; then
    what=${BASH_REMATCH[1]}
    # Blank lines around the table: a Markdown reader takes the comments
    # as blocks of their own.
    table=$("$tool" describe "$what") || fail "$tool describe $what failed"
    printf '%s\n\n%s\n\n' "$line" "$table"
    blocks=$((blocks + 1))
    continue
  fi
  if [[ -n $what ]]; then
    [[ $line =~ $end ]] || continue
    what=''
  fi
  printf '%s\n' "$line"
done <"$manual" >"$made"
[ -z "$what" ] || fail "$manual: the table the tool makes for '$what' has no end line"
[ "$blocks" -gt 0 ] || fail "$manual holds no table the tool makes"
if [ -n "$write" ]; then
  cp "$made" "$manual"
  echo "$manual: $blocks tables written"
  exit 0
fi
if ! diff -u "$manual" "$made"; then
  fail "$manual differs from what the tool makes; bring it up to date with: $0 --write $tool $manual"
fi
echo "same: $blocks tables in $manual and what the tool makes"
