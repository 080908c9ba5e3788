#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Runs the fuzz target for a bounded number of inputs, starting from the
# committed seed corpus; new inputs go to a scratch directory.
# usage: run_fuzz.sh FUZZER SEED_CORPUS RUNS
set -euo pipefail
fuzzer=$1 seeds=$2 runs=$3
work=$(mktemp -d /tmp/tavo-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$fuzzer" -seed=1 -runs="$runs" -max_len=512 -print_final_stats=1 "$work" "$seeds"
