#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# SOURCE_DATE_EPOCH comes from the environment, or from the last commit of
# the project's own repository, and from nowhere else: a tree inside some
# other git work tree, or outside any, is refused without it. A throw-away
# project includes cmake/reproducible.cmake from trees made to be each case.
# usage: source_date_epoch_check.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d /tmp/tavo-epoch-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

project() { # DIR: a project that reports the epoch it was given
  mkdir -p "$1"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(epoch NONE)\ninclude(%s/cmake/reproducible.cmake)\ntavo_require_source_date_epoch()\nmessage(STATUS "epoch=${TAVO_SOURCE_DATE_EPOCH}")\n' \
    "$source" >"$1/CMakeLists.txt"
}
commit() { # DIR TIME
  git -C "$1" init -q
  git -C "$1" add -A
  GIT_COMMITTER_DATE="$2 +0000" GIT_AUTHOR_DATE="$2 +0000" \
    git -C "$1" -c user.name=t -c user.email=t@example.org commit -qm tree
}
configure() { # DIR [VAR=VALUE]: prints what cmake said, fails as cmake does
  env -u SOURCE_DATE_EPOCH "${@:2}" cmake -S "$1" -B "$1/build" 2>&1
}

# Outside any repository.
project "$work/loose/tavo"
if out=$(configure "$work/loose/tavo"); then fail "configured outside a repository: $out"; fi
grep -q 'SOURCE_DATE_EPOCH' <<<"$out" || fail "refused outside a repository without naming SOURCE_DATE_EPOCH: $out"
echo "outside a repository: refused"

# Inside another project's work tree: its commits are not this tree's.
mkdir -p "$work/other"; echo other >"$work/other/README"
project "$work/other/vendor/tavo"
commit "$work/other" 1500000000
if out=$(configure "$work/other/vendor/tavo"); then
  fail "took the epoch of the enclosing repository: $(grep -o 'epoch=[0-9]*' <<<"$out")"
fi
grep -q "$work/other" <<<"$out" || fail "refused, without naming the enclosing work tree: $out"
echo "inside another work tree: refused"

# The environment, wherever the tree lies.
out=$(configure "$work/other/vendor/tavo" SOURCE_DATE_EPOCH=1234567890) || fail "SOURCE_DATE_EPOCH given, still refused: $out"
grep -q 'epoch=1234567890' <<<"$out" || fail "SOURCE_DATE_EPOCH=1234567890 not taken: $out"
echo "SOURCE_DATE_EPOCH from the environment: taken"

# Its own repository: its last commit.
project "$work/own/tavo"
commit "$work/own/tavo" 1600000000
out=$(configure "$work/own/tavo") || fail "refused in its own repository: $out"
grep -q 'epoch=1600000000' <<<"$out" || fail "not the last commit's time: $out"
echo "its own repository: the last commit's time"
