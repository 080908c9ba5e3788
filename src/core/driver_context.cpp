// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Driver context, binding and speed selection.
#include "core/driver_context.h"

#include "tavo_cctv.h"

int32_t line_fd = -1;
int32_t device_address = -1;
uint8_t speed_code = 3;
uint8_t menu_mode = 0;

namespace {

constexpr int32_t kMaxAddress = 128;

// Host speeds 0..100 map onto the camera's seven speed codes.
struct SpeedBand {
    uint32_t max_speed;
    uint8_t code;
};
constexpr SpeedBand kSpeedBands[] = {
    {10, 1}, {30, 2}, {50, 3}, {70, 4}, {80, 5}, {90, 6}, {100, 7},
};

} // namespace

int32_t ptz_set_address(int32_t fd, int32_t address)
{
    // A negative address is stored: it leaves the context unbound.
    if (fd < 0 || address == 0 || address > kMaxAddress)
        return -1;
    line_fd = fd;
    device_address = address;
    return 0;
}

int32_t ptz_set_speed(int32_t speed)
{
    // Unsigned on purpose: negative speeds land above 100 and are refused.
    const uint32_t wanted = static_cast<uint32_t>(speed);
    for (const SpeedBand &band : kSpeedBands) {
        if (wanted <= band.max_speed) {
            speed_code = band.code;
            return 0;
        }
    }
    return -1;
}
