// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The stop sequence: both axes halted, then every lens function stopped.
#include "ops/stop_sequence.h"

#include "core/command_codes.h"
#include "core/line_output.h"

namespace {

constexpr FrameSpec kStopSequence[] = {
    {CMD_HALT_1, 0, 0},
    {CMD_HALT_2, 0, 0},
    {CMD_LENS_1, LENS_1_STOP, 0},
    {CMD_LENS_2, LENS_2_STOP, 0},
    {CMD_LENS_3, LENS_3_STOP, 0},
};

} // namespace

int32_t stop_all()
{
    send_paced(kStopSequence);
    return 1;
}
