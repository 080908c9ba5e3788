// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Presets and scans. These go to the line without checking the binding.
#include "core/command_codes.h"
#include "core/line_output.h"
#include "tavo_cctv.h"

namespace {

constexpr uint32_t kLastScan = 6;

// The camera halts and readies itself before the recall frame.
constexpr FrameSpec kRecallSetup[] = {
    {CMD_HALT_1, 0, 0},
    {CMD_HALT_2, 0, 0},
    {CMD_SETUP_1, RECALL_SETUP_DATA, 0},
    {CMD_SETUP_2, RECALL_SETUP_DATA, 0},
};

} // namespace

int32_t ptz_preset_input(int32_t preset)
{
    send_command(CMD_PRESET_INPUT, 0, preset);
    return -1;
}

int32_t ptz_preset_move(int32_t preset)
{
    send_paced(kRecallSetup);
    pace();
    // Only the recall frame itself decides the result.
    if (send_command(CMD_RUN, RUN_PRESET, preset) < 0)
        return -1;
    return preset;
}

int32_t ptz_autoscan(int32_t scan)
{
    if (static_cast<uint32_t>(scan) > kLastScan)
        return -1;
    return send_command(CMD_RUN, RUN_SCAN, scan);
}
