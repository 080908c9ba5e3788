// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The camera's on-screen menu. While it is open, motion requests steer it.
#include "core/command_codes.h"
#include "core/driver_context.h"
#include "core/line_output.h"
#include "tavo_cctv.h"

int32_t ptz_menu(int32_t open)
{
    if (open != 0) {
        send_command(CMD_MENU, MENU_KEY_OPEN, 0);
        menu_mode = 1;
    } else {
        send_command(CMD_MENU, MENU_KEY_CLOSE, MENU_CLOSE_DATA);
        menu_mode = 0;
    }
    return 0;
}
