#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The two C hosts of the integrator's guide, as the guide prints them (its
# first C block loads the module with dlopen, its second links it), built as
# the guide says and run on a pseudo-terminal whose bytes must be the frames
# the guide names:
#   - native build: against an install prefix, through PKG_CONFIG_PATH, with
#     plain paths from the .pc file (INSTALLED FILES, pkg-config);
#   - cross build: the guide's cross recipe, run as written, against a root
#     holding the runtime and -dev components and the target's C library with
#     its libc6-dev (the .debs in TAVO_TARGET_LIBC_DEBS, colon-separated),
#     then run under QEMU -L root, as on the target.
# Each runs as a daemon may be started too, with standard input closed, and
# with descriptors 0 to 2 all closed: the frames must reach the line all the
# same. Each must also fail, saying why, without a port and without a module.
# usage: host_example_check.sh BUILD_DIR SOURCE_DIR C_COMPILER [QEMU]
set -euo pipefail
build=$1 source=$2 cc=$3 qemu=${4:-}
. "$(dirname "$0")/check_common.sh"
make_work host-example
guide=$source/docs/integrator.md

# The guide's Nth block of LANGUAGE (c, sh), or its first that holds TEXT.
block() { # LANGUAGE N|TEXT
  awk -v lang="$1" -v want="$2" '
    $0 == "```" lang { inside = 1; text = ""; next }
    inside && $0 == "```" { inside = 0; n++
      if (n == want || (want !~ /^[0-9]+$/ && index(text, want))) { printf "%s", text; exit } next }
    inside { text = text $0 "\n" }' "$guide"
}
block c 1 >"$work/host.c"
block c 2 >"$work/linked.c"
[ -s "$work/host.c" ] && [ -s "$work/linked.c" ] || fail "docs/integrator.md has fewer than two C blocks"
${HOST_CC:-cc} -std=c99 -Wall -Wextra -Werror "$source/tests/integrator/pty_capture.c" -lutil -o "$work/pty_capture"

stop="01 00 13 00 00 12 01 00 14 00 00 15 01 00 24 04 00 21 01 00 25 04 00 20 01 00 23 05 00 27"
declare -A want=(
  [host]="01 00 18 03 04 1E 01 00 18 01 04 1C $stop"
  [linked]="01 00 18 02 03 18 $stop")
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR

if [ -z "$qemu" ]; then
  prefix=$work/prefix
  for component in module dev; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
  done
  pc=$(find "$prefix" -name tavo_cctv.pc)
  [ -n "$pc" ] || fail "no tavo_cctv.pc installed"
  libdir=$(dirname "$(dirname "$pc")")
  export PKG_CONFIG_PATH=$(dirname "$pc")
  cflags=$(pkg-config --cflags tavo_cctv) libs=$(pkg-config --cflags --libs tavo_cctv)
  # Plain paths, as the guide prints them.
  [ "$cflags" = "-I$prefix/include " ] || fail "pkg-config --cflags: [$cflags], not -I$prefix/include"
  [ "$libs" = "-I$prefix/include -L$libdir -ltavo_cctv " ] || fail "pkg-config --cflags --libs: [$libs]"
  # shellcheck disable=SC2086
  (cd "$work" && "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags host.c -ldl -o host &&
                 "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror linked.c $libs -o linked) ||
    fail "the guide's hosts do not build"
  run=(env LD_LIBRARY_PATH="$libdir")
  module=$libdir/libtavo_cctv.so
  installed() { ldconfig -p 2>/dev/null | grep 'libtavo_cctv\.so ' >/dev/null; }
else
  install_dev_root "$build"
  IFS=: read -ra debs <<<"${TAVO_TARGET_LIBC_DEBS:?the target C library packages}"
  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
  block sh '--sysroot=$ROOT' >"$work/recipe.sh"
  [ -s "$work/recipe.sh" ] || fail "docs/integrator.md has no cross recipe with --sysroot=\$ROOT"
  # As written, from the directory of host.c and linked.c; no warning either.
  (cd "$work" && ROOT=$root bash -euo pipefail recipe.sh) >"$work/recipe.log" 2>&1 ||
    fail "the guide's cross recipe fails against a root with libc6-dev:
$(cat "$work/recipe.sh")
$(cat "$work/recipe.log")"
  [ ! -s "$work/recipe.log" ] || fail "the guide's cross recipe warns: $(cat "$work/recipe.log")"
  run=("$qemu" -L "$root")
  module=$(find "$root" -name libtavo_cctv.so)
  installed() { [ -e "/usr/lib/$(basename "$(dirname "$module")")/libtavo_cctv.so" ]; }
fi

for host in host linked; do
  got=$("$work/pty_capture" "${run[@]}" "$work/$host" @PTY@) || fail "the guide's $host exited $? on a pseudo-terminal"
  [ "$got" = "${want[$host]}" ] || fail "$host: the line carried [$got], expected [${want[$host]}]"
  echo "$host: $got"
  for closed in '<&-' '<&- >&- 2>&-'; do
    got=$("$work/pty_capture" sh -c "exec \"\$@\" $closed" sh "${run[@]}" "$work/$host" @PTY@) ||
      fail "the guide's $host exited $? with $closed"
    [ "$got" = "${want[$host]}" ] || fail "$host started with $closed: the line carried [$got], expected [${want[$host]}]"
  done
  # Every failure is said, with a non-zero status.
  if "${run[@]}" "$work/$host" "$work/no-such-port" 2>"$work/err"; then fail "$host succeeded without a port"; fi
  grep -q "no-such-port" "$work/err" || fail "$host, no port, said: $(cat "$work/err")"
done
if ! installed; then
  mv "$module" "$work/module-away"
  for host in host linked; do
    if "${run[@]}" "$work/$host" "$work/no-such-port" 2>"$work/err"; then fail "$host succeeded without a module"; fi
    grep -q "libtavo_cctv.so" "$work/err" || fail "$host, no module, said: $(cat "$work/err")"
  done
  mv "$work/module-away" "$module"
fi
echo "the guide's hosts build as it says, run, and fail as they should"
