/*
 * libtavo_cctv: camera-control driver for pan/tilt/zoom cameras on a serial line.
 *
 * The host loads the module, opens and configures the serial port, then binds
 * the descriptor and the camera's bus address with ptz_set_address(). Each
 * request below becomes one or more six-byte command frames on that line.
 * Calls are not thread-safe: make one call at a time.
 *
 * Plain C (C99 or later) and C++.
 */
#ifndef TAVO_CCTV_H
#define TAVO_CCTV_H

#include <stddef.h>
#include <stdint.h>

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
 * Filled by ptz_get_module_info(): three NUL-terminated strings at offsets
 * 0, 50 and 60. Only those runs are written; every other byte keeps what the
 * host put there.
 */
typedef struct module_info {
    char name[50];     /* "P/T/Z Module" */
    char version[10];  /* "1.00" */
    char protocol[10]; /* "TAVO-CCTV" */
} module_info;

/*
 * Filled by ptz_get_module_config(): eighteen 32-bit words. Words 0 and 1 are
 * the termios line settings, B9600 and CS8.
 */
typedef struct module_config {
    int32_t words[18];
} module_config;

#define TAVO_CONFIG_WORDS 18

#if defined(__cplusplus)
#define TAVO_CCTV_ASSERT(name, cond) static_assert(cond, #name)
#else
#define TAVO_CCTV_ASSERT(name, cond) typedef char tavo_cctv_assert_##name[(cond) ? 1 : -1]
#endif
TAVO_CCTV_ASSERT(info_name_at_0, offsetof(module_info, name) == 0);
TAVO_CCTV_ASSERT(info_version_at_50, offsetof(module_info, version) == 50);
TAVO_CCTV_ASSERT(info_protocol_at_60, offsetof(module_info, protocol) == 60);
TAVO_CCTV_ASSERT(info_size_70, sizeof(module_info) == 70);
TAVO_CCTV_ASSERT(config_size_72, sizeof(module_config) == 72);
#undef TAVO_CCTV_ASSERT

/* Description records; may be called at any time. A null record is ignored. */
TAVO_CCTV_API void ptz_get_module_info(module_info *info);
TAVO_CCTV_API void ptz_get_module_config(module_config *config);

/* Bind the line and camera address (1..128). 0 stored, -1 refused. */
TAVO_CCTV_API int32_t ptz_set_address(int32_t fd, int32_t address);
/* Speed 0..100, mapped to speed codes 1..7. 0 stored, -1 refused. */
TAVO_CCTV_API int32_t ptz_set_speed(int32_t speed);

/* Motion bits; 0 stops. 1 done (0 or -1 for TAVO_MOVE_SCAN alone), -1 unbound. */
TAVO_CCTV_API int32_t ptz_set_move(int32_t bits);
/* Control bits; 0 stops. 1 done, 0 no control bit set, -1 unbound. */
TAVO_CCTV_API int32_t ptz_set_control(int32_t bits);
/* Store a preset. Always -1. */
TAVO_CCTV_API int32_t ptz_preset_input(int32_t preset);
/* Recall a preset: the preset number, -1 when the recall frame failed. */
TAVO_CCTV_API int32_t ptz_preset_move(int32_t preset);
/* Open (nonzero) or close (0) the camera's menu. Always 0. */
TAVO_CCTV_API int32_t ptz_menu(int32_t open);
/* Run scan 0..6: 0 sent, -1 refused or failed. */
TAVO_CCTV_API int32_t ptz_autoscan(int32_t scan);

/* Not offered by the camera protocol: each returns -1 and sends nothing. */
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

/* Sleep on the caller's thread; negative returns at once. */
TAVO_CCTV_API void delay_usec(int32_t usec);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_CCTV_H */
