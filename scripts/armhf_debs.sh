#!/usr/bin/env bash
# armhf_debs.sh CACHE PACKAGE...
# Fetches Debian armhf packages with apt into CACHE, once: a package whose
# .deb is already there is not fetched again. Prints the path of each .deb.
# Needs the armhf architecture and its package lists (scripts/setup.sh).
set -euo pipefail
cache=$1
shift
mkdir -p "$cache"
for name in "$@"; do
  deb=$(ls "$cache/${name}"_*_armhf.deb "$cache/${name}"_*_all.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    echo "armhf_debs: fetching $name:armhf" >&2
    (cd "$cache" && apt-get -qq download "$name:armhf" 2>&1 | grep -v "unsandboxed" >&2 || true)
    deb=$(ls "$cache/${name}"_*_armhf.deb "$cache/${name}"_*_all.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
      echo "armhf_debs: could not fetch $name:armhf (are the armhf package lists there? run scripts/setup.sh)" >&2
      exit 1
    fi
  fi
  echo "$deb"
done
