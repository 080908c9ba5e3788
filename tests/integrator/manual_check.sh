#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The tool's manual (docs/tavo-ptz.md, which tavo-ptz(1) is made from) names
# every subcommand, every option of each and every request word that the
# tool's own help lists, and --version: a word added to the tool and not to
# its manual fails here.
# usage: manual_check.sh TAVO_PTZ MANUAL
set -uo pipefail
tool=$1 manual=$2
fail() { echo "FAIL: $*"; exit 1; }
[ -r "$manual" ] || fail "no $manual"
# The Markdown source with roff escapes undone: \-\-port is --port.
text=$(sed 's/\\-/-/g' "$manual")
help_of() { "$tool" "$@" --help 2>&1 || fail "$tool $* --help failed"; }
missing=()
names() { # WORD...: each must appear in the manual as a word
  local w
  for w in "$@"; do
    grep -qE -- "(^|[^a-z-])${w}([^a-z-]|$)" <<<"$text" || missing+=("$w")
  done
}
options_in() { sed -n '/^Options:/,/^$/p' | grep -E '^\s+-' | grep -oE '(^|,| )--[a-z-]+' | sed 's/^[, ]//' | sort -u; }

top=$(help_of)
subcommands=$(sed -n '/^Subcommands:/,/^$/p' <<<"$top" | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$subcommands" ] || fail "no subcommands in $tool --help"
# shellcheck disable=SC2046
names $subcommands $(options_in <<<"$top") --version
synopsis=$(sed -n '/^# SYNOPSIS$/,/^# DESCRIPTION$/p' <<<"$text")
for sub in $subcommands; do
  options=$(help_of "$sub" | options_in | grep -vx -- '--help')
  # shellcheck disable=SC2086
  names $options
  grep -q "^## $sub\$" "$manual" || missing+=("the section ## $sub")
  # Its lines in the SYNOPSIS name every option it takes.
  lines=$(grep -F "**$sub**" <<<"$synopsis") || { missing+=("$sub in the SYNOPSIS"); continue; }
  for o in $options; do
    grep -qF -- "**$o**" <<<"$lines" || missing+=("$o in $sub's SYNOPSIS")
  done
done
requests=$(help_of send | sed -n '/^Requests:/,/^[^ ]/p' | grep '^  ' | sed 's/ | /\n  /g' |
  awk '$1 ~ /^[a-z][a-z-]*$/ { print $1; if ($2 ~ /^[a-z][a-z-]*$/) print $2 }' | sort -u)
[ -n "$requests" ] || fail "no Requests: section in $tool send --help"
# shellcheck disable=SC2086
names $requests
grep -q '^# EXIT STATUS$' "$manual" || missing+=("the section # EXIT STATUS")
[ ${#missing[@]} -eq 0 ] || fail "$manual does not name: ${missing[*]}"
echo "$manual names every subcommand, option and request word of $tool"
