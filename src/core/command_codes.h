// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Command codes of the camera protocol, byte 2 of every frame, and the data
// values with a fixed meaning that go with them.
#pragma once

#include <stdint.h>

enum CommandCode : uint8_t {
    CMD_SETUP_1 = 0x0B,      // readies a preset recall, data 1 RECALL_SETUP_DATA
    CMD_SETUP_2 = 0x0C,      // the same, second step
    CMD_RUN = 0x11,          // data 1: RUN_PRESET or RUN_SCAN, data 2 its number
    CMD_HALT_1 = 0x13,       // halts the pan axis (axis A)
    CMD_HALT_2 = 0x14,       // halts the tilt axis (axis B)
    CMD_DRIVE = 0x18,        // data 1 direction, data 2 speed code
    CMD_PRESET_INPUT = 0x1D, // data 2 preset
    CMD_LENS_3 = 0x23,       // iris: data 1 LENS_3_OPEN, LENS_3_CLOSE or LENS_3_STOP
    CMD_LENS_1 = 0x24,       // zoom: data 1 LENS_1_IN, LENS_1_OUT or LENS_1_STOP
    CMD_LENS_2 = 0x25,       // focus: data 1 LENS_2_NEAR, LENS_2_FAR or LENS_2_STOP
    CMD_MENU = 0x28,         // data 1 menu key
};

// CMD_RUN, data 1.
constexpr int32_t RUN_PRESET = 0;
constexpr int32_t RUN_SCAN = 1;
// The scan that the TAVO_MOVE_SCAN motion bit runs.
constexpr int32_t MOVE_SCAN_NUMBER = 255;
// CMD_SETUP_1 and CMD_SETUP_2, data 1, before a recall.
constexpr int32_t RECALL_SETUP_DATA = 10;
// Data 1 that drives each lens function one way or the other.
constexpr int32_t LENS_1_IN = 1;
constexpr int32_t LENS_1_OUT = 0;
constexpr int32_t LENS_2_NEAR = 0;
constexpr int32_t LENS_2_FAR = 1;
constexpr int32_t LENS_3_OPEN = 3;
constexpr int32_t LENS_3_CLOSE = 2;
// Data 1 that stops each lens function.
constexpr int32_t LENS_1_STOP = 4;
constexpr int32_t LENS_2_STOP = 4;
constexpr int32_t LENS_3_STOP = 5;
// CMD_MENU, data 1 (and data 2 of the closing frame). The four single
// directions are keys 0 to 3, in the motion table.
constexpr int32_t MENU_KEY_OPEN = 4;
constexpr int32_t MENU_KEY_CLOSE = 5;
constexpr int32_t MENU_CLOSE_DATA = 17;
constexpr int32_t MENU_KEY_DOWN_RIGHT = 5; // pan right with tilt down
constexpr int32_t MENU_KEY_DOWN_LEFT = 6;  // pan left with tilt down
constexpr int32_t MENU_KEY_RELEASE = 255;  // follows every single-direction key
