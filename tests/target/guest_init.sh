#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# PID 1 of the booted test's ARM guest (busybox sh). The console is ttyAMA0;
# ttyAMA1 is the camera line, wired to a pseudo-terminal on the host where
# tavo-ptz camera --port listens. Every step ends with a line
#   TAVO-TARGET step X: pass | FAIL <why>
# that the host reads from the console; TAVO-TARGET done ends the run.
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts -o ptmxmode=0666 devpts /dev/pts
mount -t tmpfs tmpfs /tmp
# tavo-ptz runs in /opt/tool-root, with the glibc it was built for alone.
for d in dev dev/pts proc sys tmp; do
    mount -o bind /$d /opt/tool-root/$d
done

say() { echo "TAVO-TARGET $*"; }
pass() { say "step $1: pass"; }
fail() { say "step $1: FAIL $2"; }
finish() {
    say "done"
    sync
    poweroff -f
    reboot -f # no power-off on the board: qemu runs with -no-reboot
}

say "booted in $(cut -d ' ' -f 1 /proc/uptime) s: $(uname -srm)"
. /etc/tavo-target.conf # TAVO_TESTS_LIB, TAVO_STEPS, TAVO_TESTS, TAVO_BUILT_MODULE_PATH
mkdir -p "$(dirname "$TAVO_BUILT_MODULE_PATH")"
ln -sf /usr/lib/arm-linux-gnueabihf/libtavo_cctv.so "$TAVO_BUILT_MODULE_PATH"

line=/dev/ttyAMA1
if [ ! -c $line ]; then
    fail boot "$line is missing"
    finish
fi

# (a) The module's own suites on the ARM kernel. The test programs bring the
# C++ runtime they were built with; tavo-ptz below runs without it.
case " $TAVO_STEPS " in *" a "*)
    say "running (a): $TAVO_TESTS"
    cd /tmp
    ok=1
    for t in $TAVO_TESTS; do
        start=$(cut -d ' ' -f 1 /proc/uptime)
        if LD_LIBRARY_PATH=$TAVO_TESTS_LIB /opt/tavo-tests/$t --gtest_brief=1; then
            say "$t passed in $(awk "BEGIN { print $(cut -d ' ' -f 1 /proc/uptime) - $start }") s"
        else
            ok=0
            say "$t failed"
        fi
    done
    cd /
    if [ $ok = 1 ]; then pass a; else fail a "a suite failed on the ARM kernel (its output is above)"; fi
    ;;
esac

# The input drivers for the pads (steps p and l), from the kernel package the
# guest booted, checked against the running kernel.
load_input_modules() {
    kernel=$(uname -r)
    for m in evdev uinput; do
        ko=/lib/modules/$kernel/$m.ko
        if [ ! -f "$ko" ]; then
            echo "no $ko: the package's modules are for $(ls /lib/modules), the guest runs $kernel"
            return 1
        fi
        grep -q "vermagic=$kernel " "$ko" || { echo "$ko is not built for $kernel"; return 1; }
        insmod "$ko" || return 1
    done
    for _ in 1 2 3 4 5 6 7 8 9 10; do [ -c /dev/uinput ] && return 0; sleep 0.2; done
    echo "no /dev/uinput after loading uinput.ko"
    return 1
}
pad_feeder() { LD_LIBRARY_PATH=$TAVO_TESTS_LIB /opt/tavo-tests/pad_feeder "$@"; }

# (l) The pad's benchmark alone (boot_test.sh --steps l), on a guest
# pseudo-terminal: release-to-stop latency, and CPU while idle.
case " $TAVO_STEPS " in *" l "*)
    if load_input_modules && pad_feeder /opt/tavo-tests/pad_latency.txt; then pass l; else fail l "the pad benchmark did not run"; fi
    finish
    ;;
esac

# (s) serve on ttyAMA2, the UART wired to the host's second camera, on
# the board's NIC: its driver from the booted kernel's package, checked
# against the running kernel, the interface up with busybox at the address
# qemu's user network forwards the host's loopback port to. The host's
# browser holds and releases the pad, then says "served"; serve is ended
# as Ctrl-C ends it.
net_up() {
    kernel=$(uname -r)
    for m in libphy smsc smsc911x; do
        ko=/lib/modules/$kernel/$m.ko
        grep -q "vermagic=$kernel " "$ko" 2>/dev/null || { echo "no $ko built for $kernel"; return 1; }
        insmod "$ko" || return 1
    done
    for _ in 1 2 3 4 5 6 7 8 9 10; do [ -e /sys/class/net/eth0 ] && break; sleep 0.2; done
    ip link set lo up && ip link set eth0 up && ip addr add 10.0.2.15/24 dev eth0
}
case " $TAVO_STEPS " in *" s "*)
    if ! net_up; then
        fail s "the NIC did not come up"
    else
        tavo-ptz serve --port /dev/ttyAMA2 --address 1 --listen "0.0.0.0:$TAVO_PANEL_PORT" \
            --token-file /opt/tavo/panel-token > /tmp/serve.out 2> /tmp/serve.err &
        serve=$!
        for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            grep -q "control panel:" /tmp/serve.err 2>/dev/null && break
            sleep 0.5
        done
        s_fail="serve did not start"
        if grep -q "control panel:" /tmp/serve.err; then
            say "serving on port $TAVO_PANEL_PORT"
            s_fail=""
            read -t 120 word || s_fail="no word from the host that its browser is done"
        fi
        kill -INT $serve
        wait $serve
        status=$?
        cat /tmp/serve.out /tmp/serve.err
        [ -n "$s_fail" ] || [ $status = 130 ] || s_fail="serve ended with status $status, not 130 for the Ctrl-C"
        if [ -z "$s_fail" ]; then pass s; else fail s "$s_fail (its output is above)"; fi
    fi
    ;;
esac

# (b) The bench tool on the UART, heard by the camera on the host; (c) the
# line settings it made from the config record.
say "waiting for the camera"
if ! read -t 120 go || [ "$go" != go ]; then
    fail b "no word from the host that its camera listens"
    finish
fi

# Away from the module's settings first, so that (c) sees what the tool set.
stty -F $line 115200 cs7 parenb icanon echo
stty -F $line -a > /tmp/stty-before.txt 2> /dev/null
say "line before the tool: $(tr '\n' ' ' < /tmp/stty-before.txt)"
for want in "speed 115200 baud" " cs7 " " parenb " " icanon " " echo "; do
    tr '\n' ' ' < /tmp/stty-before.txt | grep -q -- "$want" || say "step c: FAIL could not set the line away from the module's settings ($want)"
done

# Nothing but glibc: the tool's libraries, as the loader finds them in its root.
say "in the tool's loader path: $(ls /opt/tool-root/lib /opt/tool-root/lib/arm-linux-gnueabihf /opt/tool-root/usr/lib/arm-linux-gnueabihf | tr '\n' ' ')"
say "the tool's glibc: $(chroot /opt/tool-root /lib/arm-linux-gnueabihf/libc.so.6 | head -n 1)"
if ! tavo-ptz info > /tmp/info.txt 2>&1; then
    cat /tmp/info.txt
    fail b "tavo-ptz info did not run with its root's glibc alone"
    finish
fi
cat /tmp/info.txt
grep -q "protocol: TAVO-CCTV" /tmp/info.txt || fail b "tavo-ptz info names no TAVO-CCTV module"

b_ok=1
say "tavo-ptz send"
tavo-ptz send --port $line --address 1 speed 60 "move left" "move up-right" stop "zoom in" "focus far" \
    "iris open" "lens stop" "preset save 3" "preset go 3" "scan 2" "menu open" "move down" "move down-left" \
    "menu close" || b_ok=0
say "tavo-ptz run"
tavo-ptz run --port $line --address 1 /opt/tavo/tour.txt || b_ok=0

# (c) While the tool holds the line, the camera moving: what the kernel's
# serial driver has. The session ends with its own stop, which must leave the
# UART whole (the driver's transmit count) before the line is given back as
# it was found.
uart_tx() { sed -n 's/^1: .* tx:\([0-9]*\).*/\1/p' /proc/tty/driver/ttyAMA; }
say "running (c): stty while tavo-ptz holds $line"
tx_before=$(uart_tx)
tavo-ptz send --port $line --address 1 "move left" "wait 3000" > /tmp/held.txt 2>&1 &
held=$!
sleep 1
stty -F $line -a > /tmp/stty.txt 2> /dev/null # the UART has no window size to tell
cat /tmp/stty.txt
wait $held || b_ok=0
cat /tmp/held.txt
tx_after=$(uart_tx)
stty -F $line -a > /tmp/stty-after.txt 2> /dev/null
# A drive frame and the five of the end-of-session stop, six bytes each.
c_fail=""
if [ -z "$tx_before" ] || [ $((tx_after - tx_before)) -ne 36 ]; then
    c_fail="the UART sent $((tx_after - tx_before)) bytes for the held session, not 36 (tx $tx_before, then $tx_after); "
fi
cmp -s /tmp/stty-before.txt /tmp/stty-after.txt ||
    c_fail="${c_fail}the line was not given back as found: $(tr '\n' ' ' < /tmp/stty-after.txt); "
missing=""
grep -q "speed 9600 baud" /tmp/stty.txt || missing=" 9600 baud"
for want in cs8 -parenb -cstopb cread clocal -crtscts -icanon -isig -iexten -echo -opost -icrnl -ixon -istrip; do
    tr ' ;' '\n\n' < /tmp/stty.txt | grep -qx -- "$want" || missing="$missing $want"
done
if [ -z "$missing$c_fail" ]; then pass c; else fail c "$c_fail${missing:+the line lacks:$missing}"; fi

# (u) The give-back waits for the UART's output queue: a session whose
# line is held (flow control, the far end not ready) ends with its stop
# queued, and the tool waits for it to leave before it gives the line back,
# which would throw away what is still queued. uart_hold holds the output
# until the drive and the stop (36 bytes) are queued, then 200 ms more
# (within the give-back's wait), and lets them go. The camera on the host
# hears them at address 8 (boot_test.sh checks the frames).
say "running (u): a session on a held UART"
u_fail=""
tx_before=$(uart_tx)
LD_LIBRARY_PATH=$TAVO_TESTS_LIB /opt/tavo-tests/uart_hold $line 36 200 > /tmp/uart-hold.txt 2>&1 &
holder=$!
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    grep -q holding /tmp/uart-hold.txt && break
    sleep 0.1
done
if ! grep -q holding /tmp/uart-hold.txt; then
    u_fail="the line's output could not be held: $(cat /tmp/uart-hold.txt); "
fi
tavo-ptz send --port $line --address 8 "move left" > /tmp/u.txt 2>&1 || u_fail="${u_fail}tavo-ptz send exited $?; "
wait $holder || u_fail="${u_fail}the queue did not fill and drain as held; "
cat /tmp/u.txt /tmp/uart-hold.txt
tx_after=$(uart_tx)
if [ -z "$tx_before" ] || [ $((tx_after - tx_before)) -ne 36 ]; then
    u_fail="${u_fail}the UART sent $((tx_after - tx_before)) bytes, not 36 (tx $tx_before, then $tx_after); "
fi
if [ -z "$u_fail" ]; then pass u; else fail u "$u_fail"; fi

# The joystick on the console, from the carried terminal description: the
# guest has no terminfo database. The host types m (menu open), then q.
say "joystick"
TERM=vt100 timeout 60 tavo-ptz joystick --port $line --address 1 < /dev/console > /dev/console 2>&1 || b_ok=0
stty sane < /dev/console

# A listener of the tool's (camera, sniff) in the background:
#   listener_start OUT READY COMMAND...
# runs COMMAND with its output in OUT and waits up to 4 s for READY (a test
# the shell evaluates) to hold;
#   listener_heard WHAT OUT LOG WANT
# then ends it as Ctrl-C does, shows its output and holds the frames its LOG
# recorded, comma-separated, to WANT: false, with step b failed, when they
# differ.
frames_of() { grep -o '"bytes":"[^"]*"' "$1" | cut -d '"' -f 4 | tr '\n' ','; }
listener_start() {
    listener_out=$1
    listener_ready=$2
    shift 2
    "$@" > "$listener_out" 2>&1 &
    listener=$!
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do eval "$listener_ready" && break; sleep 0.2; done
}
listener_heard() {
    sleep 0.5
    kill -INT $listener
    wait $listener || b_ok=0
    cat "$2"
    heard=$(frames_of "$3")
    [ "$heard" = "$4" ] && return 0
    b_ok=0
    say "step b: FAIL $1 heard [$heard], not [$4]"
    return 1
}

# The camera on a pseudo-terminal of the ARM kernel, fed by send, which
# leaves the camera it set moving stopped at the end.
say "camera on a pseudo-terminal"
listener_start /tmp/camera.out "[ -e /tmp/camera ]" tavo-ptz camera --link /tmp/camera --log /tmp/camera.jsonl
tavo-ptz send --port /tmp/camera --address 1 "move left" "zoom in" > /dev/null || b_ok=0
listener_heard "the guest's camera" /tmp/camera.out /tmp/camera.jsonl \
    "01 00 18 02 03 18,01 00 24 01 00 24,01 00 13 00 00 12,01 00 14 00 00 15,01 00 24 04 00 21,01 00 25 04 00 20,01 00 23 05 00 27,"

# sniff on the UART's receive side: the host writes two frames and two bytes
# of garbage into its end of the line.
listener_start /tmp/sniff.out "grep -q sniffing /tmp/sniff.out" tavo-ptz sniff --port $line --address 1 --log /tmp/sniff.jsonl
say "sniffing"
read -t 60 word || say "step b: FAIL no word from the host that it wrote to the line"
if listener_heard sniff /tmp/sniff.out /tmp/sniff.jsonl "01 00 11 01 04 15,AA 55,02 00 13 00 00 11," &&
    ! grep -q "1 valid frame, 1 for other addresses, 2 bytes skipped" /tmp/sniff.out; then
    b_ok=0
    say "step b: FAIL sniff's counts are not 1 valid frame, 1 for another address, 2 bytes skipped"
fi

if [ $b_ok = 1 ]; then
    say "tools done (the host compares the frames)"
else
    fail b "tavo-ptz failed in the guest (its output is above)"
fi

# (p) Pads on the guest's kernel: the feeder makes them through uinput, a
# keyboard first, and runs tavo-ptz pad on the UART beside them; the host's
# camera checks the frames.
case " $TAVO_STEPS " in *" p "*)
    say "pads"
    if ! load_input_modules; then
        fail p "the input modules did not load"
    elif pad_feeder /opt/tavo-tests/pad_script.txt; then
        pass p
    else
        for f in /tmp/pad-tool-*; do echo "== $f"; tail -n 30 "$f"; done
        fail p "the pad runs did not go as the script says (above)"
    fi
    ;;
esac
finish
