// What the module must put on the line for a host request: the bench's own
// reading of the protocol, used to check the module's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/entry_points.h"
#include "support/frame_decoder.h"
#include "support/protocol_table.h"

namespace tavo {

// The ranges a host's values take, as the module reads them: an address
// outside 1..128 is refused (a negative one is kept and leaves motion
// refused), a speed above 100 and a scan outside protocol::kScanLow..High
// too. The tool reaches the addresses 1..128 only.
constexpr int kAddressLow = 1, kAddressHigh = 128;
constexpr int kSpeedLow = 0, kSpeedHigh = 100;
constexpr int kPresetLow = 0, kPresetHigh = 255;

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


// What a call leaves the camera at the bound address doing.
enum class Motion {
    Same,   // nothing changes (menu keys, a refused or plain call)
    Still,  // the stop sequence: pan, tilt and lens halted
    Drive,  // pan or tilt driven, with no end of its own
    Lens,   // a lens function driven
    Scan,   // a scan started (pan and tilt are the scan's)
    Recall, // a preset recall: pan and tilt halted, the camera goes there by itself
};

// What a call must do, as the bench reads the protocol: its frames in order
// (pauses are not frames), the result it returns on a line that takes every
// byte, and what it leaves the camera doing. The state is updated.
struct Prediction {
    std::vector<FrameBytes> frames;
    int32_t result = 0;
    Motion motion = Motion::Same;
};
Prediction predict(Call call, int32_t arg, HostState &state);
// ptz_set_address(fd, address): refused (-1) for a negative descriptor and
// for an address of 0 or above 128; a negative address is kept.
Prediction predict_binding(int32_t fd, int32_t address, HostState &state);

// The frames of predict() alone.
std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state);

// The frames of the stop sequence for an address.
std::vector<FrameBytes> stop_sequence(int address);

// Compares what the camera heard with what the calls must have sent. Empty
// when they agree; otherwise a message that names the first frame that
// differs, with both sides in hex.
std::string compare_frames(const std::vector<FrameBytes> &expected, const std::vector<FrameBytes> &heard);

} // namespace tavo
