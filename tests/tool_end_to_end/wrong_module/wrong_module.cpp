// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A module that is deliberately wrong, for the bench tool's tests: it has
// every entry point and describes itself as the real one does, but it puts
// nothing on the line, answers a lens drive with a result the protocol does
// not have, crashes on a preset recall, and on a speed of 99 ends the
// process, of 98 never returns, of 97 ends it with quick_exit, of 96 throws,
// of 95 changes the line's settings, of 94 blocks every signal and never
// returns, of 93 closes standard error, of 92 says why first (perror, with
// EIO). A host must not take any of it for
// success, nor leave the port other than as it found it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "tavo_cctv.h"

namespace {
int g_line = -1;
int32_t *volatile nowhere; // stays null
} // namespace

void ptz_get_module_info(module_info *info)
{
    std::strcpy(info->name, "Wrong Module");
    std::strcpy(info->version, "0.00");
    std::strcpy(info->protocol, "TAVO-CCTV");
}

void ptz_get_module_config(module_config *config)
{
    for (int i = 0; i < TAVO_CONFIG_WORDS; ++i)
        config->words[i] = 0;
    config->words[0] = B9600;
    config->words[1] = CS8;
}

int32_t ptz_set_address(int32_t fd, int32_t address)
{
    g_line = fd;
    return fd >= 0 && address > 0 ? 0 : -1;
}
int32_t ptz_set_speed(int32_t speed)
{
    volatile int forever = 1;
    if (speed == 94) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr); // in every glibc the stand-alone tool runs on
        while (forever) {
        }
    }
    if (speed == 99)
        std::exit(0);
    while (speed == 98 && forever) {
    }
    if (speed == 97)
        std::quick_exit(0);
    if (speed == 96)
        throw speed;
    if (speed == 92) {
        errno = EIO;
        perror("wrong module");
    }
    if (speed == 93 || speed == 92)
        close(STDERR_FILENO);
    if (speed == 95) {
        termios t{};
        tcgetattr(g_line, &t);
        cfsetspeed(&t, B19200);
        tcsetattr(g_line, TCSANOW, &t);
    }
    return speed >= 0 && speed <= 100 ? 0 : -1;
}
int32_t ptz_set_move(int32_t bits) { static_cast<void>(bits); return 1; }

/* 7: a lens drive answers 1, a stop 1, no lens bit 0. */
int32_t ptz_set_control(int32_t bits) { return bits == 0 ? 1 : 7; }

int32_t ptz_preset_input(int32_t preset) { (void)preset; return -1; }

/* A fault of the module's own, as the kernel raises it for the instruction:
 * a store through a pointer that stays null. */
int32_t ptz_preset_move(int32_t preset)
{
    volatile int32_t *at = nowhere;
    *at = preset;
    return preset;
}

int32_t ptz_menu(int32_t open) { (void)open; return 0; }
int32_t ptz_autoscan(int32_t scan) { return scan >= 0 && scan <= 6 ? 0 : -1; }

#define TAVO_UNOFFERED(name) \
    int32_t name(int32_t unused) { (void)unused; return -1; }
TAVO_UNOFFERED(ptz_tour_move)
TAVO_UNOFFERED(ptz_wiper)
TAVO_UNOFFERED(ptz_pump)
TAVO_UNOFFERED(ptz_fan)
TAVO_UNOFFERED(ptz_heater)
TAVO_UNOFFERED(ptz_power)
TAVO_UNOFFERED(ptz_light)
TAVO_UNOFFERED(ptz_aux)
TAVO_UNOFFERED(ptz_alarm)
TAVO_UNOFFERED(ptz_set_bypass)

void delay_usec(int32_t usec) { (void)usec; }
