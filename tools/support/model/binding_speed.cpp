// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// ptz_set_address and ptz_set_speed: the driver context's binding and speed
// code. Neither sends anything.
#include "support/host_ranges.h"
#include "support/module_model.h"

namespace tavo {

// Takes the first band whose high end reaches the speed, so the bands must be in rising order.
// Negative speeds wrap to huge unsigned values and get code 0.
protocol::SpeedBand speed_band(int32_t speed)
{
    const auto wanted = static_cast<uint32_t>(speed);
    for (const protocol::SpeedBand &b : protocol::speed_bands())
        if (wanted <= static_cast<uint32_t>(b.high))
            return b;
    return {101, -1, 0};
}

namespace model {

Prediction set_address(int32_t fd, int32_t address, HostState &state)
{
    // Refused before anything is stored, so the old binding survives.
    if (fd < 0 || address == 0 || address > kAddressHigh)
        return {{}, -1, Motion::Same};
    state.fd = fd;
    state.address = address;
    return {{}, 0, Motion::Same};
}

Prediction set_speed(int32_t speed, HostState &state)
{
    const int code = speed_band(speed).code;
    // Code 0 means no band; the previous speed code stays for later moves.
    if (code == 0)
        return {{}, -1, Motion::Same};
    state.speed_code = code;
    return {{}, 0, Motion::Same};
}

} // namespace model
} // namespace tavo
