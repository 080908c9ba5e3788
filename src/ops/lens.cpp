// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Lens functions: three two-way pairs, sent back to back.
#include "core/command_codes.h"
#include "core/driver_context.h"
#include "core/line_output.h"
#include "ops/stop_sequence.h"
#include "tavo_cctv.h"

namespace {

// Turns control bits into at most one frame per lens pair by walking a table whose row order is
// the sending order; frame results are ignored.
struct LensPair {
    uint8_t command;
    int32_t first_bit; // wins when both bits are set
    uint8_t first_data;
    int32_t other_bit;
    uint8_t other_data;
};
constexpr LensPair kLensPairs[] = {
    {CMD_LENS_1, TAVO_ZOOM_IN, LENS_1_IN, TAVO_ZOOM_OUT, LENS_1_OUT},
    {CMD_LENS_2, TAVO_FOCUS_NEAR, LENS_2_NEAR, TAVO_FOCUS_FAR, LENS_2_FAR},
    {CMD_LENS_3, TAVO_IRIS_OPEN, LENS_3_OPEN, TAVO_IRIS_CLOSE, LENS_3_CLOSE},
};

} // namespace

int32_t ptz_set_control(int32_t bits)
{
    if (!context_bound())
        return -1;
    // Must precede the loop, which would send nothing for 0.
    if (bits == 0)
        return stop_all();

    int32_t issued = 0;
    for (const LensPair &pair : kLensPairs) {
        // For 0x330, zoom in and iris open win and focus is skipped, giving two frames.
        if ((bits & pair.first_bit) != 0)
            send_command(pair.command, pair.first_data, 0);
        else if ((bits & pair.other_bit) != 0)
            send_command(pair.command, pair.other_data, 0);
        else
            continue;
        issued = 1;
    }
    return issued;
}
