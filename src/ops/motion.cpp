// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Pan and tilt: drive frames, or menu keys while the camera's menu is open.
#include "core/command_codes.h"
#include "core/driver_context.h"
#include "core/line_output.h"
#include "ops/stop_sequence.h"
#include "tavo_cctv.h"

namespace {

struct Direction {
    int32_t bit;
    uint8_t drive; // cppcheck-suppress unusedStructMember ; data 1 of CMD_DRIVE
    uint8_t key;   // cppcheck-suppress unusedStructMember ; data 1 of CMD_MENU
};
constexpr Direction kDirections[] = {
    {TAVO_PAN_LEFT, 2, 0},
    {TAVO_PAN_RIGHT, 3, 1},
    {TAVO_TILT_UP, 1, 2},
    {TAVO_TILT_DOWN, 0, 3},
};

constexpr const Direction &direction(int32_t bit)
{
    for (const Direction &d : kDirections)
        if (d.bit == bit)
            return d;
    return kDirections[1];
}

void drive(int32_t bit) { send_command(CMD_DRIVE, direction(bit).drive, speed_code); }

void menu_key(int32_t bit)
{
    send_command(CMD_MENU, direction(bit).key, 0);
    pace();
    send_command(CMD_MENU, MENU_KEY_RELEASE, 0);
}

// The camera menu has keys for only the two diagonals that go down.
void menu_diagonal(int32_t pan, int32_t tilt)
{
    if (tilt == TAVO_TILT_DOWN)
        send_command(CMD_MENU, pan == TAVO_PAN_LEFT ? MENU_KEY_DOWN_LEFT : MENU_KEY_DOWN_RIGHT, 0);
}

} // namespace

int32_t ptz_set_move(int32_t bits)
{
    if (!context_bound())
        return -1;
    if (bits == TAVO_MOVE_SCAN)
        return send_command(CMD_RUN, RUN_SCAN, MOVE_SCAN_NUMBER);
    if ((bits & ~TAVO_MOVE_STOP) == 0)
        return stop_all();

    // At most one direction per axis; a value with no direction at all pans
    // the second way.
    const int32_t tilt = (bits & TAVO_TILT_UP) != 0 ? TAVO_TILT_UP : (bits & TAVO_TILT_DOWN);
    const int32_t pan = (bits & TAVO_PAN_LEFT) != 0                      ? TAVO_PAN_LEFT
                        : ((bits & TAVO_PAN_RIGHT) != 0 || tilt == 0) ? TAVO_PAN_RIGHT
                                                                      : 0;

    if (pan != 0 && tilt != 0) {
        if (menu_mode != 0) {
            menu_diagonal(pan, tilt);
        } else {
            drive(pan);
            pace();
            drive(tilt);
        }
    } else if (menu_mode != 0) {
        menu_key(pan | tilt);
    } else {
        drive(pan | tilt);
    }
    return 1;
}
