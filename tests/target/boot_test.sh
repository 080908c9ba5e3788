#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# The booted-system test: an ARMv7-A guest (qemu-system-arm, vexpress-a9,
# cortex-a9) running Debian's armmp kernel from an initramfs made of Debian's
# armhf busybox, the cross sysroot's glibc, the module, the armhf test
# programs, and tavo-ptz in a root of its own with the glibc it is built for
# (TOOL_ROOT: the stand-alone tool's, bullseye's). In the guest:
#   (a) the module and reliability suites run on the ARM kernel;
#   (b) tavo-ptz info, send, run and joystick drive /dev/ttyAMA1, the PL011
#       UART wired to a host pseudo-terminal, where tavo-ptz camera --port
#       decodes what arrives; every frame is compared with the frames below;
#   (c) busybox stty shows the line settings the tool made from the config
#       record, while the tool holds the line;
#   (u) a session on the UART with its output held (uart_hold) ends with
#       its stop queued: the tool waits for it to leave, and the camera hears
#       it (address 8);
#   (p) evdev.ko and uinput.ko from the kernel package loaded, pad_feeder
#       makes pads through uinput and runs tavo-ptz pad on the UART; the
#       camera's frames for each pad run are compared with the frames below.
#   (s) the stand-alone tool's serve on ttyAMA2, a third UART wired to a
#       host pseudo-terminal with a camera of its own, reached from the
#       host's chromium through qemu's port forward on loopback (the NIC's
#       driver from the same kernel package, the interface up with
#       busybox); a hold and a release from the page give their frames.
# --steps l runs the pad's benchmark alone (release-to-stop latency on a
# guest pseudo-terminal, CPU while idle) and prints its figures.
# The Debian packages are fetched once into WORK/debs.
#
# usage: boot_test.sh --work DIR --strip STRIP --module SO --tool TAVO_PTZ
#                     --tool-root TOOL_ROOT --host-tool COMMAND --feeder PAD_FEEDER
#                     --uart-hold UART_HOLD
#                     --tests "PROGRAM..." [--steps "a b c p s" | --steps l]
#                     [--time-limit SECONDS]
# --host-tool runs tavo-ptz on this machine (the camera); --steps "b c" leaves
# out the suites, for a quick run by hand.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
steps="a b c p s"
time_limit=420
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2 ;;
    --strip) strip=$2 ;;
    --module) module=$2 ;;
    --tool) tool=$2 ;;
    --tool-root) tool_root=$2 ;;
    --host-tool) host_tool=$2 ;;
    --feeder) feeder=$2 ;;
    --uart-hold) uart_hold=$2 ;;
    --tests) tests=$2 ;;
    --steps) steps=$2 ;;
    --time-limit) time_limit=$2 ;;
    *) echo "boot_test: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
sysroot=/usr/arm-linux-gnueabihf

run=$work/run
rm -rf "$run"
mkdir -p "$run"
console=$run/console.log
: > "$console"
qemu_pid="" camera_pid="" panel_camera_pid=""
started=$SECONDS

cleanup() {
  [ -z "$camera_pid" ] || kill "$camera_pid" 2>/dev/null || true
  [ -z "$panel_camera_pid" ] || kill "$panel_camera_pid" 2>/dev/null || true
  [ -z "$qemu_pid" ] || kill "$qemu_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Says which step failed and shows the end of the guest's console.
failed() {
  local step=$1
  shift
  echo
  echo "TARGET TEST FAILED at step $step: $*"
  echo "---- guest console, last 40 lines ($console):"
  tail -n 40 "$console" | tr -d '\r' | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g'
  echo "----"
  if [ -s "$run/qemu.err" ]; then
    echo "---- qemu's messages:"
    tail -n 15 "$run/qemu.err"
    echo "----"
  fi
  if [ -s "$run/camera.out" ]; then
    echo "---- host camera, last 15 lines:"
    tail -n 15 "$run/camera.out"
    echo "----"
  fi
  exit 1
}

# --- fetch: Debian's armhf kernel and busybox, once
echo "== fetch (cached in $work/debs)"
debs=$work/debs
meta=$("$source_dir/scripts/armhf_debs.sh" "$debs" linux-image-armmp) || failed fetch "cannot fetch linux-image-armmp"
kernel_package=$(dpkg-deb -f "$meta" Depends | sed 's/[ (].*//')
kernel_deb=$("$source_dir/scripts/armhf_debs.sh" "$debs" "$kernel_package") || failed fetch "cannot fetch $kernel_package"
busybox_deb=$("$source_dir/scripts/armhf_debs.sh" "$debs" busybox-static) || failed fetch "cannot fetch busybox-static"

kernel_dir=$work/$kernel_package
if [ ! -f "$kernel_dir/vexpress-v2p-ca9.dtb" ]; then
  rm -rf "$kernel_dir.tmp"
  mkdir -p "$kernel_dir.tmp"
  dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$kernel_dir.tmp" --wildcards './boot/vmlinuz-*' '*/vexpress-v2p-ca9.dtb'
  mv "$kernel_dir.tmp"/boot/vmlinuz-* "$kernel_dir.tmp/vmlinuz"
  find "$kernel_dir.tmp" -name vexpress-v2p-ca9.dtb -exec mv {} "$kernel_dir.tmp/" \;
  rm -rf "$kernel_dir"
  mv "$kernel_dir.tmp" "$kernel_dir"
fi
# The input drivers the pads need, as modules of the same package.
if [ ! -f "$kernel_dir/modules/uinput.ko" ]; then
  rm -rf "$kernel_dir/modules.tmp"
  mkdir -p "$kernel_dir/modules.tmp"
  dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$kernel_dir/modules.tmp" --wildcards '*/kernel/drivers/input/evdev.ko' \
    '*/kernel/drivers/input/misc/uinput.ko'
  module_version=$(ls "$kernel_dir/modules.tmp/lib/modules")
  find "$kernel_dir/modules.tmp" -name '*.ko' -exec mv {} "$kernel_dir/modules.tmp/" \;
  rm -rf "$kernel_dir/modules.tmp/lib"
  echo "$module_version" > "$kernel_dir/modules.tmp/version"
  rm -rf "$kernel_dir/modules"
  mv "$kernel_dir/modules.tmp" "$kernel_dir/modules"
fi
# Step s: the board's LAN9118 NIC, smsc911x.ko, with the PHY library and
# the SMSC PHY driver it binds, as modules of the same package.
if [ ! -f "$kernel_dir/net-modules/smsc911x.ko" ]; then
  rm -rf "$kernel_dir/net-modules.tmp"
  mkdir -p "$kernel_dir/net-modules.tmp"
  dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$kernel_dir/net-modules.tmp" --wildcards \
    '*/kernel/drivers/net/phy/libphy.ko' '*/kernel/drivers/net/phy/smsc.ko' '*/kernel/drivers/net/ethernet/smsc/smsc911x.ko'
  find "$kernel_dir/net-modules.tmp" -name '*.ko' -exec mv {} "$kernel_dir/net-modules.tmp/" \;
  rm -rf "$kernel_dir/net-modules.tmp/lib"
  rm -rf "$kernel_dir/net-modules"
  mv "$kernel_dir/net-modules.tmp" "$kernel_dir/net-modules"
fi
echo "kernel: $kernel_package; $(basename "$busybox_deb")"

# --- initramfs
echo "== initramfs"
root=$run/root
mkdir -p "$root"/{bin,lib,usr/bin,usr/lib/arm-linux-gnueabihf,etc,proc,sys,dev,tmp,opt/tavo,opt/tavo-tests/lib}
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$root" ./bin/busybox
ln -s busybox "$root/bin/sh"
# glibc alone in the loader's path.
for lib in ld-linux-armhf.so.3 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 libutil.so.1 librt.so.1; do
  cp -L "$sysroot/lib/$lib" "$root/lib/"
done
# The test programs' C++ runtime, apart: only they are given it.
for lib in libstdc++.so.6 libgcc_s.so.1; do
  cp -L "$sysroot/lib/$lib" "$root/opt/tavo-tests/lib/"
done
# Where the runtime package puts the module (the test programs' link below).
"$strip" -o "$root/usr/lib/arm-linux-gnueabihf/libtavo_cctv.so" "$module"
# The tool in a root of its own, as on a recorder with that glibc: /lib keeps
# the glibc the test programs need, and the tool sees only its own. The
# guest's tavo-ptz command enters that root.
tool_dir=$root/opt/tool-root
mkdir -p "$tool_dir"/{usr/bin,usr/lib/arm-linux-gnueabihf,opt/tavo,dev,proc,sys,tmp}
cp -a "$tool_root/lib" "$tool_dir/"
cp "$tool" "$tool_dir/usr/bin/tavo-ptz"
cp "$root/usr/lib/arm-linux-gnueabihf/libtavo_cctv.so" "$tool_dir/usr/lib/arm-linux-gnueabihf/"
printf '#!/bin/sh\nexec chroot /opt/tool-root /usr/bin/tavo-ptz "$@"\n' > "$root/usr/bin/tavo-ptz"
chmod 755 "$root/usr/bin/tavo-ptz"
for t in $tests; do
  "$strip" -o "$root/opt/tavo-tests/$(basename "$t")" "$t"
done
# The pads: the drivers by the version they were built for, the feeder, its
# scripts, and the map file in the tool's root.
module_dir=$root/lib/modules/$(cat "$kernel_dir/modules/version")
mkdir -p "$module_dir"
cp "$kernel_dir/modules/evdev.ko" "$kernel_dir/modules/uinput.ko" "$module_dir/"
"$strip" -o "$root/opt/tavo-tests/pad_feeder" "$feeder"
cp "$here/pad_script.txt" "$here/pad_latency.txt" "$root/opt/tavo-tests/"
cp "$here/pad-two.toml" "$tool_dir/opt/tavo/"
# Step s: the NIC's drivers beside the pads', and the panel's port and
# token (a new one each run) in the tool's root.
cp "$kernel_dir/net-modules/"*.ko "$module_dir/"
panel_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
panel_token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$panel_token" > "$tool_dir/opt/tavo/panel-token"
# Step u's holder of the UART's output.
"$strip" -o "$root/opt/tavo-tests/uart_hold" "$uart_hold"
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
cat > "$root/etc/tavo-target.conf" <<EOF
TAVO_TESTS_LIB=/opt/tavo-tests/lib
TAVO_STEPS="$steps"
TAVO_TESTS="$(for t in $tests; do basename "$t"; done | tr '\n' ' ')"
# The test programs load the module by the path they were built with: the
# guest links it there once its /tmp is mounted (the build may lie under /tmp).
TAVO_BUILT_MODULE_PATH="$module"
# Step s: where the guest's serve listens, the host's loopback port forwarded to it.
TAVO_PANEL_PORT=$panel_port
EOF
cat > "$tool_dir/opt/tavo/tour.txt" <<'EOF'
# a recorder's tour, one request a line
speed 100
move down-right
stop
zoom out
focus near
iris close
preset save 7
preset go 7
move-bits 0x400
stop
EOF
initrd=$run/initramfs.cpio.gz
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$initrd"
echo "initramfs: $(du -k "$initrd" | cut -f 1) KiB"

# --- boot
echo "== boot (time limit ${time_limit} s)"
mkfifo "$run/keys"
exec 7<> "$run/keys" # the console's keyboard: the host types into it
boot_started=$SECONDS
timeout --kill-after=10 "$time_limit" qemu-system-arm -M vexpress-a9 -cpu cortex-a9 -m 256M \
  -kernel "$kernel_dir/vmlinuz" -dtb "$kernel_dir/vexpress-v2p-ca9.dtb" -initrd "$initrd" \
  -append "console=ttyAMA0 rdinit=/init panic=-1 loglevel=4" \
  -nographic -monitor none -serial stdio -serial pty -serial pty -no-reboot \
  -nic "user,restrict=on,hostfwd=tcp:127.0.0.1:$panel_port-:$panel_port" \
  < "$run/keys" > "$console" 2> "$run/qemu.err" &
qemu_pid=$!

qemu_alive() { kill -0 "$qemu_pid" 2>/dev/null; }
# Waits for a line of the console matching a pattern, while the guest runs.
wait_console() {
  local pattern=$1 seconds=$2
  local deadline=$((SECONDS + seconds))
  while ! grep -q -- "$pattern" "$console"; do
    qemu_alive || return 1
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# The second UART's host end: the pseudo-terminal qemu names.
pty=""
for _ in $(seq 100); do
  pty=$(grep -ho 'char device redirected to /dev/pts/[0-9]*' "$run/qemu.err" "$console" 2>/dev/null | head -n 1 |
    sed 's/.* //') || true
  [ -z "$pty" ] || break
  qemu_alive || break
  sleep 0.1
done
[ -n "$pty" ] || failed boot "qemu named no pseudo-terminal for ttyAMA1: $(cat "$run/qemu.err")"
echo "ttyAMA1 is wired to $pty"
# Step s: ttyAMA2's host end, the third -serial, and a camera of its own there.
panel_pty=$(grep -ho 'char device redirected to /dev/pts/[0-9]* (label serial2)' "$run/qemu.err" "$console" 2>/dev/null |
  head -n 1 | sed 's/.*\(\/dev\/pts\/[0-9]*\).*/\1/') || true
[ -n "$panel_pty" ] || failed boot "qemu named no pseudo-terminal for ttyAMA2: $(cat "$run/qemu.err")"
"$host_tool" --module "$module" camera --port "$panel_pty" --address 1 --log "$run/panel-camera.jsonl" > "$run/panel-camera.out" 2>&1 &
panel_camera_pid=$!

# The camera on the host end, the module's settings on it, before the guest
# writes anything (qemu drops what the guest sends while nobody listens).
"$host_tool" --module "$module" camera --port "$pty" --address 1 --log "$run/camera.jsonl" > "$run/camera.out" 2>&1 &
camera_pid=$!
for _ in $(seq 100); do
  grep -q "virtual camera at address 1 on $pty" "$run/camera.out" && break
  kill -0 "$camera_pid" 2>/dev/null || failed b "the host camera did not start on $pty"
  sleep 0.1
done
grep -q "virtual camera at address 1 on $pty" "$run/camera.out" || failed b "the host camera did not start on $pty"

wait_console "TAVO-TARGET booted in" 120 || failed boot "the guest did not come up within 120 s"
boot_seconds=$((SECONDS - boot_started))
echo "$(grep -a -m 1 'TAVO-TARGET booted in' "$console" | tr -d '\r') (host: ${boot_seconds} s)"

# --- (l): the pad's benchmark, alone
if [ "$steps" = l ]; then
  echo "== the pad's benchmark on the guest"
  wait_console "TAVO-TARGET step l: " 300 || failed l "the guest did not finish the benchmark"
  grep -q "TAVO-TARGET step l: pass" "$console" || failed l "the benchmark failed"
  tr -d '\r' < "$console" | grep -a '^pad latency:\|^pad idle:'
  exit 0
fi

# --- (a)
if [[ " $steps " == *" a "* ]]; then
  echo "== step a: the module, sweep and reliability suites in the guest"
  a_started=$SECONDS
  wait_console "TAVO-TARGET step a: " "$time_limit" || failed a "the guest did not finish the suites (hung or out of time)"
  tr -d '\r' < "$console" | grep -a "TAVO-TARGET .*passed in\|TAVO-TARGET .*failed$" || true
  grep -q "TAVO-TARGET step a: pass" "$console" ||
    failed a "$(grep -a -m 1 'TAVO-TARGET step a:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
  echo "step a: pass ($((SECONDS - a_started)) s)"
fi

# --- (s): the guest's serve on ttyAMA2, from the host's browser
if [[ " $steps " == *" s "* ]]; then
  echo "== step s: tavo-ptz serve in the guest, chromium on the host through 127.0.0.1:$panel_port"
  s_started=$SECONDS
  for _ in $(seq 100); do
    grep -q "virtual camera at address 1 on $panel_pty" "$run/panel-camera.out" && break
    kill -0 "$panel_camera_pid" 2>/dev/null || failed s "the host camera did not start on $panel_pty"
    sleep 0.1
  done
  wait_console "TAVO-TARGET serving\|TAVO-TARGET step s: " 60 || failed s "the guest's serve did not start"
  grep -q "TAVO-TARGET step s: FAIL" "$console" &&
    failed s "$(grep -a -m 1 'TAVO-TARGET step s:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
  node "$here/guest_panel.mjs" "http://127.0.0.1:$panel_port/login?token=$panel_token" "$run/panel-camera.jsonl" \
    > "$run/panel.out" 2>&1 || failed s "$(cat "$run/panel.out")"
  echo served >&7
  wait_console "TAVO-TARGET step s: " 30 || failed s "the guest's serve did not end on its signal"
  grep -q "TAVO-TARGET step s: pass" "$console" ||
    failed s "$(grep -a -m 1 'TAVO-TARGET step s:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
  # The drive the pad half left makes (speed 60, code 4), then the stop,
  # and nothing else: not a frame more when the server ended.
  want="01 00 18 02 04 1F,01 00 13 00 00 12,01 00 14 00 00 15,01 00 24 04 00 21,01 00 25 04 00 20,01 00 23 05 00 27"
  heard=$(grep -o '"bytes":"[^"]*"' "$run/panel-camera.jsonl" | cut -d '"' -f 4 | paste -sd,)
  [ "$heard" = "$want" ] || failed s "the camera on ttyAMA2 heard [$heard], not [$want]"
  echo "step s: pass (a hold and a release from the host's browser; $((SECONDS - s_started)) s)"
fi

# --- (b) and (c)
# (b) also runs camera (on a pseudo-terminal) and sniff in the guest, which
# check their own findings and report a failure on the console.
wait_console "TAVO-TARGET waiting for the camera" 60 || failed b "the guest never got to the tool"
echo go >&7
echo "== step b: tavo-ptz in the guest, tavo-ptz camera --port $pty on the host"
guest_failed() {
  if grep -q "TAVO-TARGET step b: FAIL" "$console"; then
    failed b "$(grep -a -m 1 'TAVO-TARGET step b: FAIL' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
  fi
}
wait_console "TAVO-TARGET joystick" 120 || failed b "the guest's tool runs did not finish"
guest_failed
# The joystick's screen is up: open the menu, then quit.
wait_console "speed 50" 30 || failed b "the joystick did not draw its screen on the guest's console"
sleep 0.5
printf m >&7
sleep 0.5
printf q >&7
# The guest sniffs its UART: two frames and two bytes of garbage into the line.
wait_console "TAVO-TARGET sniffing" 60 || failed b "the guest did not get to sniff"
printf '\x01\x00\x11\x01\x04\x15\xaa\x55\x02\x00\x13\x00\x00\x11' > "$pty"
sleep 0.5
echo sent >&7
wait_console "TAVO-TARGET done" 240 || failed b "the guest did not finish (the pads, step p, are last)"
guest_failed
for _ in $(seq 100); do
  qemu_alive || break
  sleep 0.1
done
qemu_alive && failed b "the guest did not power off"
wait "$qemu_pid" || true
qemu_pid=""
echo "guest powered off after $((SECONDS - boot_started)) s"

sleep 0.5
kill -INT "$camera_pid" 2>/dev/null || true
wait "$camera_pid" || true
camera_pid=""

# Every frame that reached the host, in order, against what each request
# must put on the line (address 1; a check byte is the XOR of bytes 0 to 4).
stop=("01 00 13 00 00 12" "01 00 14 00 00 15" "01 00 24 04 00 21" "01 00 25 04 00 20" "01 00 23 05 00 27")
expected=()
labels=()
expect() {
  local label=$1
  shift
  for f in "$@"; do
    expected+=("$f")
    labels+=("$label")
  done
}
# send
expect "send: move left (speed 60, code 4)" "01 00 18 02 04 1F"
expect "send: move up-right" "01 00 18 03 04 1E" "01 00 18 01 04 1C"
expect "send: stop" "${stop[@]}"
expect "send: zoom in" "01 00 24 01 00 24"
expect "send: focus far" "01 00 25 01 00 25"
expect "send: iris open" "01 00 23 03 00 21"
expect "send: lens stop" "${stop[@]}"
expect "send: preset save 3" "01 00 1D 00 03 1F"
expect "send: preset go 3" "${stop[0]}" "${stop[1]}" "01 00 0B 0A 00 00" "01 00 0C 0A 00 07" "01 00 11 00 03 13"
expect "send: scan 2" "01 00 11 01 02 13"
expect "send: menu open" "01 00 28 04 00 2D"
expect "send: move down (menu key)" "01 00 28 03 00 2A" "01 00 28 FF 00 D6"
expect "send: move down-left (menu key)" "01 00 28 06 00 2F"
expect "send: menu close" "01 00 28 05 11 3D"
# run, /opt/tavo/tour.txt
expect "run: move down-right (speed 100, code 7)" "01 00 18 03 07 1D" "01 00 18 00 07 1E"
expect "run: stop" "${stop[@]}"
expect "run: zoom out" "01 00 24 00 00 25"
expect "run: focus near" "01 00 25 00 00 24"
expect "run: iris close" "01 00 23 02 00 20"
expect "run: preset save 7" "01 00 1D 00 07 1B"
expect "run: preset go 7" "${stop[0]}" "${stop[1]}" "01 00 0B 0A 00 00" "01 00 0C 0A 00 07" "01 00 11 00 07 17"
expect "run: move-bits 0x400 (scan 255)" "01 00 11 01 FF EE"
expect "run: stop" "${stop[@]}"
# step c's hold: a drive (a new session: speed code 3), ended by the session's own stop
expect "send: move left, wait 3000, the end-of-session stop" "01 00 18 02 03 18" "${stop[@]}"
# joystick: m, q
expect "joystick: m (menu open)" "01 00 28 04 00 2D"
expect "joystick: q (stop)" "${stop[@]}"
expect "joystick: q (menu close)" "01 00 28 05 11 3D"

[ -f "$run/camera.jsonl" ] || failed b "the host camera wrote no log"
# The frames a camera address heard, in order.
frames_at() { grep "\"address\":$1," "$run/camera.jsonl" | grep -o '"bytes":"[^"]*"' | cut -d '"' -f 4; }
mapfile -t heard < <(frames_at 1)
if grep -q '"valid":false' "$run/camera.jsonl"; then
  failed b "the camera skipped bytes that made no frame: $(grep '"valid":false' "$run/camera.jsonl" | head -n 3 | tr '\n' ' ')"
fi
for i in "${!expected[@]}"; do
  got=${heard[$i]:-nothing}
  if [ "$got" != "${expected[$i]}" ]; then
    failed b "frame $((i + 1)) of ${#expected[@]}, from \"${labels[$i]}\": expected ${expected[$i]}, the camera heard $got"
  fi
done
if [ ${#heard[@]} -ne ${#expected[@]} ]; then
  failed b "the camera heard ${#heard[@]} frames, ${#expected[@]} expected; the first extra: ${heard[${#expected[@]}]}"
fi
grep -q "TAVO-TARGET tools done" "$console" || failed b "the guest's tool runs did not all succeed"
echo "step b: pass (${#heard[@]} frames, each as expected)"

# (u): the session's drive and its stop, held in the UART's queue and let
# go while the tool waited at its give-back, all on the wire.
echo "== step u: a session on a held UART, its last stop on the wire"
sed -n '/TAVO-TARGET running (u)/,/TAVO-TARGET step u: /p' "$console" | tr -d '\r' | grep '^uart_hold'
grep -q "TAVO-TARGET step u: pass" "$console" ||
  failed u "$(grep -a -m 1 'TAVO-TARGET step u:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
held=$(frames_at 8 | paste -sd,)
[ "$held" = "08 00 18 02 03 11,08 00 13 00 00 1B,08 00 14 00 00 1C,08 00 24 04 00 28,08 00 25 04 00 29,08 00 23 05 00 2E" ] ||
  failed u "camera 8 heard [$held], not the drive and the whole stop"
echo "step u: pass"

# (p): each pad run on an address of its own; the same frames, literal.
if [[ " $steps " == *" p "* ]]; then
  echo "== step p: tavo-ptz pad in the guest, pads made through uinput"
  sed -n '/TAVO-TARGET pads/,/TAVO-TARGET step p: /p' "$console" | tr -d '\r' | grep '^pad_feeder'
  grep -q "TAVO-TARGET step p: pass" "$console" ||
    failed p "$(grep -a -m 1 'TAVO-TARGET step p:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
  # Every frame an address heard against what its run must have sent.
  same_frames() { # ADDRESS WHAT FRAME...
    local address=$1 what=$2
    shift 2
    local got
    got=$(frames_at "$address" | paste -sd,)
    [ "$got" = "$(IFS=,; echo "$*")" ] || failed p "camera $address ($what) heard [$got], not [$(IFS=,; echo "$*")]"
  }
  stop2=("02 00 13 00 00 11" "02 00 14 00 00 16" "02 00 24 04 00 22" "02 00 25 04 00 23" "02 00 23 05 00 24")
  # Run 1: inside the dead zone nothing; just past it the lowest band (pan
  # right, code 1); X and Y in one report, one diagonal (up-left, code 7);
  # released, the stop; the triggers zoom in and out, then a stop; preset 1
  # recalled, preset 2 saved with the shoulder; unplugged while driving, the
  # stop; replugged with the stick held, nothing until it has been at centre.
  same_frames 2 "run 1, the gamepad layout" "02 00 18 03 01 18" "02 00 18 02 07 1F" "02 00 18 01 07 1C" "${stop2[@]}" \
    "02 00 24 01 00 27" "02 00 24 00 00 26" "${stop2[@]}" \
    "02 00 13 00 00 11" "02 00 14 00 00 16" "02 00 0B 0A 00 03" "02 00 0C 0A 00 04" "02 00 11 00 01 12" \
    "02 00 1D 00 02 1D" "02 00 18 03 07 1E" "${stop2[@]}" "02 00 18 03 07 1E" "${stop2[@]}"
  # Run 2: the sweep, a bounded number of drives at speed codes that never
  # fall and end at 7, then the stop.
  mapfile -t sweep < <(frames_at 3)
  drives=$((${#sweep[@]} - 5))
  [ "$drives" -ge 1 ] && [ "$drives" -le 7 ] || failed p "camera 3 (the sweep) heard ${#sweep[@]} frames: $(echo "${sweep[*]}")"
  last=0
  for f in "${sweep[@]:0:drives}"; do
    case $f in
      "03 00 18 03 01 19") code=1 ;; "03 00 18 03 02 1A") code=2 ;; "03 00 18 03 03 1B") code=3 ;;
      "03 00 18 03 04 1C") code=4 ;; "03 00 18 03 05 1D") code=5 ;; "03 00 18 03 06 1E") code=6 ;;
      "03 00 18 03 07 1F") code=7 ;;
      *) failed p "camera 3 (the sweep): $f is no drive right" ;;
    esac
    [ $code -ge $last ] || failed p "camera 3 (the sweep): the speed fell, $(echo "${sweep[*]}")"
    last=$code
  done
  [ $last = 7 ] || failed p "camera 3 (the sweep) never reached speed code 7: ${sweep[*]}"
  [ "$(IFS=,; echo "${sweep[*]:drives}")" = "03 00 13 00 00 10,03 00 14 00 00 17,03 00 24 04 00 23,03 00 25 04 00 22,03 00 23 05 00 25" ] ||
    failed p "camera 3 (the sweep) did not end with the stop: ${sweep[*]}"
  # Run 3: two pads, two cameras; pad A's tilt inverted; pad B's camera
  # button, then pad B on camera 7.
  same_frames 4 "run 3, pad A, tilt inverted" "04 00 18 00 07 1B" \
    "04 00 13 00 00 17" "04 00 14 00 00 10" "04 00 24 04 00 24" "04 00 25 04 00 25" "04 00 23 05 00 22"
  same_frames 5 "run 3, pad B" "05 00 18 02 07 18" \
    "05 00 13 00 00 16" "05 00 14 00 00 11" "05 00 24 04 00 25" "05 00 25 04 00 24" "05 00 23 05 00 23"
  same_frames 7 "run 3, pad B after its camera button" "07 00 18 03 07 1B" \
    "07 00 13 00 00 14" "07 00 14 00 00 13" "07 00 24 04 00 27" "07 00 25 04 00 26" "07 00 23 05 00 21"
  # Run 4: a flood while the tool was stopped, ending at rest: it ends
  # stopped. Then a drive stopped by Ctrl-Z, and after the continue the
  # stick held drives nothing until it has been at centre: one drive, one
  # stop, with no stop between.
  stop6=("06 00 13 00 00 15" "06 00 14 00 00 12" "06 00 24 04 00 26" "06 00 25 04 00 27" "06 00 23 05 00 20")
  same_frames 6 "run 4, the flood, then Ctrl-Z" "06 00 18 03 07 1A" "${stop6[@]}" \
    "06 00 18 03 07 1A" "${stop6[@]}" "06 00 18 03 07 1A" "${stop6[@]}"
  others=$(grep -o '"address":[0-9]*' "$run/camera.jsonl" | sort -u | grep -v '"address":[1-8]$' || true)
  [ -z "$others" ] || failed p "frames for addresses no run drives: $others"
  grep -a 'pad_feeder: EVIOCGRAB' "$console" | tr -d '\r'
  echo "step p: pass (cameras 2 to 7, each as expected)"
fi

echo "== step c: the line as the tool set it up, from busybox stty -F /dev/ttyAMA1 -a"
sed -n '/TAVO-TARGET line before the tool/p' "$console" | tr -d '\r'
sed -n '/TAVO-TARGET running (c)/,/TAVO-TARGET step c: /p' "$console" | tr -d '\r' | grep -v '^ptz_\|^>'
grep -q "TAVO-TARGET step c: pass" "$console" ||
  failed c "$(grep -a -m 1 'TAVO-TARGET step c:' "$console" | tr -d '\r' | sed 's/.*FAIL //')"
echo "step c: pass"

echo
echo "target test passed: steps $steps; boot ${boot_seconds} s, whole test $((SECONDS - started)) s"
