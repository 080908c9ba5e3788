# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# What the integrator checks share; sourced, not run.
#   fail MESSAGE             says FAIL and ends the check
#   make_work NAME           a scratch directory in $work, removed at the end
#   install_dev_root BUILD   the runtime and -dev components into $work/root
#                            under /usr, as the packages lay them out; sets $root
#   armhf_elf_contract SOURCE READELF MODULE WHAT
#                            every ELF contract check of an armhf module
#                            (tests/module/elf_contract.cmake), WHAT naming it
fail() { echo "FAIL: $*"; exit 1; }

make_work() {
  work=$(mktemp -d "/tmp/tavo-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

install_dev_root() {
  root=$work/root
  local component
  for component in module dev; do
    DESTDIR=$root cmake --install "$1" --prefix /usr --component "$component" >/dev/null
  done
}

armhf_elf_contract() {
  local source=$1 readelf=$2 module=$3 what=$4 check
  for check in exports symbol_version own_calls_bound_within soname_and_only_libc imports no_startup_code \
      hardened_layout unwind_tables arm_hard_float_eabi5_v7; do
    cmake -DREADELF="$readelf" -DMODULE="$module" -DCHECK=$check \
      -DENTRY_POINTS="$source/src/entry_points.def" -DHEADER="$source/include/tavo_cctv.h" \
      -P "$source/tests/module/elf_contract.cmake" >"$work/elf.log" 2>&1 ||
      fail "$what fails $check: $(cat "$work/elf.log")"
  done
}
