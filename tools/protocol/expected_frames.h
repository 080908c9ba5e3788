// What the module must put on the line for a host request: the bench's own
// reading of the protocol, used to check the module's output.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/frame_decoder.h"

namespace tavo {

// The host-visible state the frames depend on.
struct HostState {
    int address = -1;
    int fd = -1;
    int speed_code = 3;
    bool menu_open = false;
    bool bound() const { return fd >= 0 && address >= 0; }
};

// The host speeds 0..100 fall into seven bands, each with its speed code.
struct SpeedBand {
    int low, high, code;
};
// The band holding speed (read as unsigned), or code 0 above 100.
SpeedBand speed_band(int32_t speed);

enum class Call { SetSpeed, SetMove, SetControl, PresetInput, PresetMove, Autoscan, Menu };

// The frames of one call, in order (pauses are not frames), and the state
// after it.
std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state);

} // namespace tavo
