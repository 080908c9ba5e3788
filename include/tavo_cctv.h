/*
 * SPDX-License-Identifier: MIT
 * Copyright (c) 2026 The tavo_cctv authors
 *
 * libtavo_cctv: camera-control driver for pan/tilt/zoom cameras on a serial line.
 *
 * The host loads the module, opens and configures the serial port (the line
 * settings are words 0 and 1 of the config record), then binds the
 * descriptor and the camera's bus address with ptz_set_address(). Each
 * request below becomes zero or more six-byte command frames on that line.
 * The module never reads the line and never opens or closes a descriptor.
 * Calls are not thread-safe: make one call at a time.
 *
 * Plain C and C++: it compiles as C89, C99, C11 and C17, and as C++98 and
 * every later C++ standard, warning-free under -Wall -Wextra -pedantic.
 *
 * Versions. TAVO_CCTV_VERSION_MAJOR, _MINOR and _PATCH are the version of
 * the module this header describes (also the .pc file's and the CMake
 * package's); TAVO_CCTV_VERSION is MAJOR * 10000 + MINOR * 100 + PATCH, to
 * compare in #if. The interface only grows: an entry point, a record or a
 * bit, once there, keeps its name, its type and its meaning, and a release
 * that adds one raises the minor version. The string that
 * ptz_get_module_info() gives ("1.00") is the module's own description and is
 * not this version.
 *
 * What every request has in common
 * --------------------------------
 * Frames. A frame goes out one byte per write() call, unbuffered. When a
 * write() fails:
 *   - with EINTR (a signal arrived before the byte was written), the same
 *     byte is written again and nothing is reported, so a signal at the host
 *     never tears a frame;
 *   - with any other error, EAGAIN from a full non-blocking line included
 *     (not retried), perror() prints "write: <reason>" on stderr, once for
 *     that frame; the rest of the frame is not written (bytes already written
 *     stay on the line) and the frame has failed.
 * A write() that returns 0 counts as done. Each entry point below says
 * whether a failed frame changes its result; where it does not, the
 * request's other frames still go out. Nothing else is ever printed.
 *
 * errno. A result of -1 says nothing through errno: a refusal leaves errno
 * as it was, and after a failed frame the request goes on (more writes,
 * pauses, perror() itself), any of which may change it. The reason a
 * write() or nanosleep() failed is the line perror() printed; a host that
 * needs errno for its own calls saves it before calling the module.
 *
 * No line. While the bound descriptor is -1 (as at load) or 0, nothing is
 * written and every frame counts as sent: not a failure, nothing on stderr.
 *
 * Pauses. The frames of some requests are separated by a pause of 100
 * microseconds, one nanosleep() on the caller's thread, slept whether or not
 * the frame before it reached the line (also with no line). "Pauses: N"
 * below is how many a call sleeps: it blocks for at least N x 100 us, plus
 * its writes, which on a blocking descriptor wait while the kernel's buffer
 * is full. A nanosleep() that fails, EINTR included, prints
 * "nanosleep: <reason>" on stderr; that pause is cut short and not resumed,
 * and the request goes on with its result unchanged.
 *
 * Inside a recorder daemon
 * ------------------------
 * Descriptors 0 to 2. Descriptor 0 binds (ptz_set_address() accepts it) but
 * is never written to: every frame for it counts as sent, silently. A
 * daemon started with standard input closed gets descriptor 0 from its
 * first open(), and its camera then does nothing while every call succeeds.
 * Keep descriptors 0 to 2 open (on /dev/null) before opening the port:
 * the module's failures go to descriptor 2, through perror(), as well.
 *
 * SIGPIPE. On a line that is a pipe or a socket (a serial-over-IP gateway),
 * a write() after the far end has closed raises SIGPIPE in the calling
 * process, which ends it by default. Ignore SIGPIPE (or block it on the
 * thread that calls the module): the write then fails with EPIPE, the frame
 * fails and "write: Broken pipe" goes to stderr.
 *
 * Signals. A handled signal that arrives during a pause cuts that pause
 * short ("nanosleep: Interrupted system call" on stderr) and the request goes
 * on; one during a write is retried (Frames, above). A daemon whose timers
 * or children signal it often masks those signals on the thread that calls
 * the module (pthread_sigmask) and takes them on another thread.
 *
 * Cancellation. The module's pauses (nanosleep()) and writes are
 * cancellation points. On x86-64 the module carries unwind tables: a C++
 * thread cancelled inside a call unwinds through it, running its own
 * destructors and releasing its locks. On 32-bit ARM it carries none (they
 * would need libgcc_s): a thread cancelled inside a call ends there without
 * unwinding its frames, so its destructors and cleanup handlers above the
 * call do not run. There, disable cancellation around calls
 * (pthread_setcancelstate) or do not cancel the camera thread. A call that
 * is cut short may leave a frame half written.
 *
 * Rebinding. ptz_set_address() changes the line and the address only: the
 * speed code (ptz_set_speed) and the menu state (ptz_menu) are the driver's,
 * not the camera's, and carry over to the next camera bound (see
 * ptz_set_address).
 *
 * One call at a time. The driver context is one per process, with no lock:
 * calls from several threads at once are not supported. Any thread may call,
 * one call after another; a daemon driving many cameras serialises its
 * calls, bind and request together.
 *
 * Binding. ptz_set_move() and ptz_set_control() need a bound context: a
 * descriptor of 0 or more and an address from 1 to 128, both stored by
 * ptz_set_address(). Unbound, they return -1 and send nothing, sleep nothing
 * and print nothing. Presets, scans and the menu do not look at the binding:
 * they send with the stored address, whose low 8 bits are the frame's
 * address byte (FF at load, where the descriptor -1 means nothing is written).
 */
#ifndef TAVO_CCTV_H
#define TAVO_CCTV_H

#include <stddef.h>
#include <stdint.h>

#define TAVO_CCTV_VERSION_MAJOR 1
#define TAVO_CCTV_VERSION_MINOR 0
#define TAVO_CCTV_VERSION_PATCH 0
#define TAVO_CCTV_VERSION \
    (TAVO_CCTV_VERSION_MAJOR * 10000 + TAVO_CCTV_VERSION_MINOR * 100 + TAVO_CCTV_VERSION_PATCH)

#if defined(TAVO_CCTV_BUILD)
#define TAVO_CCTV_API __attribute__((visibility("default")))
#else
#define TAVO_CCTV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Motion bits for ptz_set_move(). Axis A pans, axis B tilts. */
#define TAVO_PAN_LEFT   0x0001 /* axis A, first direction; tested before 0x2 */
#define TAVO_PAN_RIGHT  0x0002 /* axis A, second direction */
#define TAVO_TILT_UP    0x0004 /* axis B, first direction; tested before 0x8 */
#define TAVO_TILT_DOWN  0x0008 /* axis B, second direction */
#define TAVO_MOVE_SCAN  0x0400 /* alone: run scan 255 */
#define TAVO_MOVE_STOP  0x0800 /* alone, like 0: the stop sequence */

/* Control bits for ptz_set_control(); 0 stops everything. */
#define TAVO_ZOOM_IN    0x0010 /* lens 1; tested before 0x20 */
#define TAVO_ZOOM_OUT   0x0020
#define TAVO_FOCUS_NEAR 0x0040 /* lens 2; tested before 0x80 */
#define TAVO_FOCUS_FAR  0x0080
#define TAVO_IRIS_CLOSE 0x0100
#define TAVO_IRIS_OPEN  0x0200 /* lens 3; tested before 0x100 */

/*
 * Filled by ptz_get_module_info(): three NUL-terminated strings, each copied
 * with its NUL and nothing more: "P/T/Z Module" at offset 0 (13 bytes),
 * "1.00" at offset 50 (5 bytes), "TAVO-CCTV" at offset 60 (10 bytes). Every
 * other byte keeps what the host put there; nothing past byte 69 is written,
 * so a longer buffer is fine.
 */
typedef struct module_info {
    char name[50];     /* "P/T/Z Module" */
    char version[10];  /* "1.00" */
    char protocol[10]; /* "TAVO-CCTV" */
} module_info;

/* Words in module_config. */
#define TAVO_CONFIG_WORDS 18

/*
 * Filled by ptz_get_module_config(): every word written, the same values at
 * every call, bound or not.
 *
 *   word    0   1   2  3  4  5  6  7  8  9..16  17
 *   value  13  48   0  4  0  1  1  0  1     0    1
 *
 * Word 0 is the termios speed constant B9600 (13: 9600 baud) and word 1 the
 * character size CS8 (48: 8 data bits), the line settings the camera needs.
 * Words 2 to 17 are values the module gives for the host's own use; their
 * meaning is the host's, and the module itself depends on none of them.
 */
typedef struct module_config {
    int32_t words[TAVO_CONFIG_WORDS];
} module_config;

/*
 * The records' layout, checked where the header is compiled: with
 * static_assert from C++11 and C11 on; before them (C89, C99, C++98, C++03)
 * as an array type whose size is -1, an error, when a check fails.
 */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define TAVO_CCTV_ASSERT(name, cond) static_assert(cond, #name)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TAVO_CCTV_ASSERT(name, cond) _Static_assert(cond, #name)
#else
#define TAVO_CCTV_ASSERT(name, cond) typedef char tavo_cctv_assert_##name[(cond) ? 1 : -1]
#endif
TAVO_CCTV_ASSERT(info_name_at_0, offsetof(module_info, name) == 0);
TAVO_CCTV_ASSERT(info_version_at_50, offsetof(module_info, version) == 50);
TAVO_CCTV_ASSERT(info_protocol_at_60, offsetof(module_info, protocol) == 60);
TAVO_CCTV_ASSERT(info_size_70, sizeof(module_info) == 70);
TAVO_CCTV_ASSERT(config_size_72, sizeof(module_config) == 72);
TAVO_CCTV_ASSERT(config_words, sizeof(module_config) == sizeof(int32_t) * TAVO_CONFIG_WORDS);
#undef TAVO_CCTV_ASSERT

/*
 * The description records; may be called at any time, bound or not. A null
 * record is ignored. Neither touches the context or the line.
 * stderr: nothing. Pauses: 0.
 */
TAVO_CCTV_API void ptz_get_module_info(module_info *info);
TAVO_CCTV_API void ptz_get_module_config(module_config *config);

/*
 * Binds the line and the camera address; sends nothing. Calling again
 * rebinds.
 * Result: 0 stored; -1 refused, with neither value changed, when fd < 0,
 * address == 0 or address > 128 (signed comparisons).
 * A negative address is accepted and stored, and unbinds: ptz_set_move()
 * and ptz_set_control() answer -1 until an address from 1 to 128 is set,
 * while presets, scans and the menu still send, with the address's low
 * 8 bits as the address byte (-1 as FF, -2 as FE).
 * Descriptor 0 binds, but nothing is written to it: requests run as on a
 * line (their pauses are slept, their frames count as sent) and reach
 * nothing (see Descriptors 0 to 2 above).
 * A rebind keeps the speed code and the menu state: after ptz_menu(1) for
 * one camera, a ptz_set_move() for the next camera bound goes out as a menu
 * key and a release, at the speed code the first one had. Set the speed, and
 * open or close the menu, after binding the camera they are meant for.
 * stderr: nothing. Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_set_address(int32_t fd, int32_t address);

/*
 * Chooses the speed code carried by the next drive frames; sends nothing,
 * and may be called bound or not. Speed compared as unsigned: 0..10 gives
 * code 1, 11..30 code 2, 31..50 code 3, 51..70 code 4, 71..80 code 5,
 * 81..90 code 6, 91..100 code 7. At load the code is 3.
 * Result: 0 stored; -1 for a speed above 100 (every negative speed
 * included), the code kept.
 * stderr: nothing. Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_set_speed(int32_t speed);

/*
 * Motion bits. At most one direction per axis: 0x4 wins over 0x8 and 0x1
 * over 0x2; a value with no direction bit pans right (as 0x2).
 *
 *   value                  frames                                 pauses
 *   0, or TAVO_MOVE_STOP   the stop sequence, 5 frames: halt pan,      4
 *     alone                halt tilt, stop zoom, focus and iris
 *   TAVO_MOVE_SCAN alone   run scan 255, 1 frame                       0
 *   one direction          drive, 1 frame                              0
 *     menu open            that key, then the release key, 2 frames    1
 *   diagonal               drive pan, then drive tilt, 2 frames        1
 *     menu open            down-left, down-right: 1 key frame          0
 *                          up-left, up-right: nothing                  0
 *
 * The open menu (ptz_menu) changes nothing for 0, TAVO_MOVE_STOP and
 * TAVO_MOVE_SCAN.
 * Result: -1 unbound (see Binding above: nothing sent, nothing slept);
 * for TAVO_MOVE_SCAN alone the frame's result, 0 sent or -1 failed;
 * 1 otherwise, also when frames failed or nothing was sent.
 * Failed frames: one "write: <reason>" each on stderr; the rest of the
 * sequence and its pauses still go out, and the result stays 1 (except
 * for TAVO_MOVE_SCAN alone, which answers -1).
 */
TAVO_CCTV_API int32_t ptz_set_move(int32_t bits);

/*
 * Control bits. For each lens pair that has a bit set, in the order zoom,
 * focus, iris, one frame, back to back with no pause; within a pair the bit
 * tested first wins. Other bits are ignored; the menu changes nothing.
 * 0 runs the stop sequence (5 frames) as ptz_set_move(0) does.
 * Result: -1 unbound (see Binding above: nothing sent); 1 after the stop
 * sequence or when at least one frame was issued, whether or not it reached
 * the line; 0 for a nonzero value with none of the six control bits
 * (nothing sent).
 * Failed frames: one "write: <reason>" each on stderr; the other frames
 * still go out and the result does not change.
 * Pauses: 4 for the value 0, otherwise 0.
 */
TAVO_CCTV_API int32_t ptz_set_control(int32_t bits);

/*
 * Stores a preset at the camera's position: 1 frame, with the preset's low
 * 8 bits. Does not look at the binding.
 * Result: always -1, also when the frame was written.
 * Failed frame: "write: <reason>" on stderr; the result is -1 anyway.
 * Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_preset_input(int32_t preset);

/*
 * Recalls a preset: halts both axes, readies the camera (2 frames), then
 * sends the recall frame with the preset's low 8 bits; 5 frames. Does not
 * look at the binding.
 * Result: the preset number as passed, all 32 bits; -1 when the recall
 * frame failed. A recall of -1 that succeeds returns -1 as well.
 * Failed frames: one "write: <reason>" each on stderr; only a failure of the
 * last frame changes the result.
 * Pauses: 4, one after each of the first four frames.
 */
TAVO_CCTV_API int32_t ptz_preset_move(int32_t preset);

/*
 * Opens (nonzero) or closes (0) the camera's menu: 1 frame either way,
 * sent again when repeated. Does not look at the binding. While the menu is
 * open ptz_set_move() sends menu keys instead of driving; the menu state
 * switches whatever the frame's result, also with no line.
 * Result: always 0.
 * Failed frame: "write: <reason>" on stderr; the result is 0 anyway.
 * Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_menu(int32_t open);

/*
 * Runs scan 0..6: 1 frame. The number is compared as unsigned, so negative
 * numbers are refused. Does not look at the binding.
 * Result: -1 refused (nothing sent); otherwise the frame's result, 0 sent
 * (or no line) or -1 failed.
 * Failed frame: "write: <reason>" on stderr, and the result -1.
 * Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_autoscan(int32_t scan);

/*
 * Not offered by the camera protocol: each returns -1 at once, bound or
 * not, reads no argument, sends nothing and changes nothing.
 * stderr: nothing. Pauses: 0.
 */
TAVO_CCTV_API int32_t ptz_tour_move(int32_t unused);
TAVO_CCTV_API int32_t ptz_wiper(int32_t unused);
TAVO_CCTV_API int32_t ptz_pump(int32_t unused);
TAVO_CCTV_API int32_t ptz_fan(int32_t unused);
TAVO_CCTV_API int32_t ptz_heater(int32_t unused);
TAVO_CCTV_API int32_t ptz_power(int32_t unused);
TAVO_CCTV_API int32_t ptz_light(int32_t unused);
TAVO_CCTV_API int32_t ptz_aux(int32_t unused);
TAVO_CCTV_API int32_t ptz_alarm(int32_t unused);
TAVO_CCTV_API int32_t ptz_set_bypass(int32_t unused);

/*
 * Sleeps usec microseconds on the caller's thread with one nanosleep() of
 * usec / 1000000 seconds and the rest in nanoseconds; the pause between
 * frames is delay_usec(100). A negative usec returns at once, sleeping
 * nothing.
 * stderr: "nanosleep: <reason>" when nanosleep() fails, EINTR included;
 * the rest of the time is then not slept.
 */
TAVO_CCTV_API void delay_usec(int32_t usec);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_CCTV_H */
