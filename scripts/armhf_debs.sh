#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# armhf_debs.sh CACHE PACKAGE...
# Fetches Debian armhf packages with apt into CACHE, once: a package whose
# .deb is already there is not fetched again. Prints the path of each .deb.
# A bare name is the armhf package; NAME:all is an architecture-independent one.
# Needs the armhf architecture and its package lists (scripts/setup.sh); lists
# too old to fetch from are brought up to date once.
set -euo pipefail
cache=$1
shift
mkdir -p "$cache"

cached() { ls "$cache/${1%:*}"_*_armhf.deb "$cache/${1%:*}"_*_all.deb 2>/dev/null | head -n 1 || true; }
fetch() { (cd "$cache" && apt-get -qq download "$1" 2>&1 | grep -v "unsandboxed" >&2 || true); }

for name in "$@"; do
  [[ $name == *:* ]] || name=$name:armhf
  deb=$(cached "$name")
  if [ -z "$deb" ]; then
    echo "armhf_debs: fetching $name" >&2
    fetch "$name"
    deb=$(cached "$name")
  fi
  if [ -z "$deb" ]; then
    echo "armhf_debs: updating the package lists and trying again" >&2
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq >&2 || true
    fetch "$name"
    deb=$(cached "$name")
  fi
  if [ -z "$deb" ]; then
    echo "armhf_debs: could not fetch $name (scripts/setup.sh adds the armhf architecture)" >&2
    exit 1
  fi
  echo "$deb"
done
