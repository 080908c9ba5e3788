#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The built module against the recorded ABI baseline: any export added,
# removed or retyped, or any change to the records and types they take, is a
# failure until the baseline is updated on purpose.
# usage: abi_check.sh BASELINE MODULE
set -euo pipefail
baseline=$1 module=$2
command -v abidiff >/dev/null || { echo "abidiff not found: scripts/setup.sh installs abigail-tools"; exit 1; }
set +e
abidiff "$baseline" "$module"
status=$?
set -e
if [ $status -ne 0 ]; then
  echo
  echo "abidiff exit status $status: the module's binary interface differs from $baseline."
  echo "If the change is meant, record it: cmake --build --preset armhf --target abi_baseline,"
  echo "then review and commit the change to abi/libtavo_cctv.abi."
fi
exit $status
