// Command codes of the camera protocol, byte 2 of every frame.
#pragma once

#include <stdint.h>

enum CommandCode : uint8_t {
    CMD_SETUP_1 = 0x0B,
    CMD_SETUP_2 = 0x0C,
    CMD_RUN = 0x11,          // data 1: 0 recall a preset, 1 run a scan
    CMD_HALT_1 = 0x13,
    CMD_HALT_2 = 0x14,
    CMD_DRIVE = 0x18,        // data 1 direction, data 2 speed code
    CMD_PRESET_INPUT = 0x1D, // data 2 preset
    CMD_LENS_3 = 0x23,
    CMD_LENS_1 = 0x24,
    CMD_LENS_2 = 0x25,
    CMD_MENU = 0x28,         // data 1 key
};

// Data values with a fixed meaning.
constexpr int32_t RUN_PRESET = 0;
constexpr int32_t RUN_SCAN = 1;
constexpr int32_t SCAN_MOVE_BIT = 255; // the scan started by the 0x400 motion bit
constexpr int32_t SETUP_RECALL = 10;
constexpr int32_t LENS_1_STOP = 4;
constexpr int32_t LENS_2_STOP = 4;
constexpr int32_t LENS_3_STOP = 5;
constexpr int32_t KEY_OPEN = 4;
constexpr int32_t KEY_CLOSE = 5;
constexpr int32_t KEY_CLOSE_DATA = 17;
constexpr int32_t KEY_DIAGONAL_A2_B2 = 5;
constexpr int32_t KEY_DIAGONAL_A1_B2 = 6;
constexpr int32_t KEY_RELEASE = 255;

constexpr int kFrameSize = 6;
constexpr int32_t kPacingUsec = 100;
