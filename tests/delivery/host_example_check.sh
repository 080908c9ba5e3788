#!/usr/bin/env bash
# The C host of the integrator's guide, as the guide prints it: taken from
# docs/integrator.md, built with -std=c99 -Wall -Wextra -Werror against the
# module and header installed into a root file system (DESTDIR, prefix /usr),
# found through pkg-config as the guide says for a cross build
# (PKG_CONFIG_LIBDIR, PKG_CONFIG_SYSROOT_DIR), and run on a pseudo-terminal
# whose bytes must be the frames the guide names. It must also fail, saying
# why, without a port and without a module.
# usage: host_example_check.sh BUILD_DIR SOURCE_DIR C_COMPILER [EMULATOR...]
set -euo pipefail
build=$1 source=$2 cc=$3
shift 3
emulator=("$@")
. "$(dirname "$0")/check_common.sh"
make_work host-example
install_dev_root "$build"
pc=$(find "$root" -name tavo_cctv.pc)
[ -n "$pc" ] || fail "no tavo_cctv.pc installed"
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_LIBDIR=$(dirname "$pc") PKG_CONFIG_SYSROOT_DIR=$root
unset PKG_CONFIG_PATH
cflags=$(pkg-config --cflags tavo_cctv); cflags=${cflags%% }
[ "$(realpath -m "${cflags#-I}")" = "$root/usr/include" ] || fail "pkg-config --cflags in the root: $cflags"
libs=$(pkg-config --libs tavo_cctv)
[[ $libs =~ -L([^ ]*) ]] && [ "$(realpath -m "${BASH_REMATCH[1]}")" = "$libdir" ] ||
  fail "pkg-config --libs in the root: $libs"

# The first C block of the guide, exactly.
awk '/^```c$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' \
  "$source/docs/integrator.md" >"$work/host.c"
[ -s "$work/host.c" ] || fail "no \`\`\`c block in docs/integrator.md"
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Werror $cflags "$work/host.c" -ldl -o "$work/host" ||
  fail "the guide's host does not build"
${HOST_CC:-cc} -std=c99 -Wall -Wextra -Werror "$source/tests/delivery/pty_capture.c" -lutil -o "$work/pty_capture"

# By its soname, where the loader is told to look.
got=$(LD_LIBRARY_PATH=$libdir "$work/pty_capture" "${emulator[@]}" "$work/host" @PTY@) ||
  fail "the guide's host exited $? on a pseudo-terminal"
want="01 00 18 03 04 1E 01 00 18 01 04 1C 01 00 13 00 00 12 01 00 14 00 00 15 01 00 24 04 00 21 01 00 25 04 00 20 01 00 23 05 00 27"
[ "$got" = "$want" ] || fail "the line carried [$got], expected [$want]"
echo "line: $got"

# Every failure is said, with a non-zero status.
if LD_LIBRARY_PATH=$libdir "${emulator[@]}" "$work/host" "$work/no-such-port" 2>"$work/err"; then
  fail "the host succeeded without a port"
fi
grep -q "no-such-port" "$work/err" || fail "no port, and it said: $(cat "$work/err")"
if ! ldconfig -p 2>/dev/null | grep 'libtavo_cctv\.so ' >/dev/null; then
  if LD_LIBRARY_PATH=$work "${emulator[@]}" "$work/host" "$work/no-such-port" 2>"$work/err"; then
    fail "the host succeeded without a module"
  fi
  grep -q "libtavo_cctv.so" "$work/err" || fail "no module, and it said: $(cat "$work/err")"
fi
echo "the guide's host builds, runs and fails as it says"
