// What the module must put on the line for a host request: the bench's own
// reading of the protocol, used to check the module's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/frame_decoder.h"
#include "support/protocol_table.h"

namespace tavo {

// The host-visible state the frames depend on.
struct HostState {
    int address = -1;
    int fd = -1;
    int speed_code = 3;
    bool menu_open = false;
    // Motion and lens requests need both; a negative address leaves them refused.
    bool bound() const { return fd >= 0 && address >= 0; }
};

// The band holding speed (read as unsigned), or {101, -1, 0} above 100.
protocol::SpeedBand speed_band(int32_t speed);

// SetAddress rebinds the address on the line already in the state (its fd).
enum class Call { SetSpeed, SetMove, SetControl, PresetInput, PresetMove, Autoscan, Menu, SetAddress };

// The frames of one call, in order (pauses are not frames), and the state
// after it.
std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state);

// The frames of the stop sequence for an address.
std::vector<FrameBytes> stop_sequence(int address);

// Compares what the camera heard with what the calls must have sent. Empty
// when they agree; otherwise a message that names the first frame that
// differs, with both sides in hex.
std::string compare_frames(const std::vector<FrameBytes> &expected, const std::vector<FrameBytes> &heard);

} // namespace tavo
