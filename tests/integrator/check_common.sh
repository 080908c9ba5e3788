# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# What the integrator checks share; sourced, not run.
#   fail MESSAGE             says FAIL and ends the check
#   make_work NAME           a scratch directory in $work, removed at the end
#   install_dev_root BUILD   the runtime and -dev components into $work/root
#                            under /usr, as the packages lay them out; sets $root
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
