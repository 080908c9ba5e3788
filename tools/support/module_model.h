// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The bench's model of the module: for each entry point, what a call must
// put on the line, answer and leave the camera doing, read from the
// protocol on its own (the protocol table and the public header, never the
// module's sources), so that a fault in either shows as a disagreement.
// Shaped like the module: a predictor per entry point, in model/ beside the
// module's own parts (binding and speed, motion and the stop sequence, lens,
// presets and scans, menu).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/entry_points.h"
#include "support/frame_decoder.h"
#include "support/protocol_table.h"

namespace tavo {

// What the host knows of the module's state, which the frames depend on.
struct HostState {
    int address = -1;
    int fd = -1;
    int speed_code = 3;
    bool menu_open = false;
    // Motion and lens requests need both; a negative address leaves them refused.
    bool bound() const { return fd >= 0 && address >= 0; }
};

// What a call leaves the camera at the bound address doing.
enum class Motion {
    Same,   // nothing changes (menu keys, a refused or plain call)
    Still,  // the stop sequence: pan, tilt and lens halted
    Drive,  // pan or tilt driven, with no end of its own
    Lens,   // a lens function driven
    Scan,   // a scan started (pan and tilt are the scan's)
    Recall, // a preset recall: pan and tilt halted, the camera goes there by itself
};

// What a call must do: its frames in order (pauses are not frames), the
// result it returns on a line that takes every byte, and what it leaves the
// camera doing. The predictors update the state as the call does.
struct Prediction {
    std::vector<FrameBytes> frames;
    int32_t result = 0;
    Motion motion = Motion::Same;
};

namespace model {

// Binding and speed (model/binding_speed.cpp). ptz_set_address(fd, address)
// is refused (-1) for a negative descriptor and for an address of 0 or above
// 128; a negative address is kept.
Prediction set_address(int32_t fd, int32_t address, HostState &state);
Prediction set_speed(int32_t speed, HostState &state);
// Motion (model/motion.cpp).
Prediction set_move(int32_t bits, HostState &state);
// Lens (model/lens.cpp).
Prediction set_control(int32_t bits, HostState &state);
// Presets and scans (model/presets_scans.cpp).
Prediction preset_input(int32_t preset, HostState &state);
Prediction preset_move(int32_t preset, HostState &state);
Prediction autoscan(int32_t scan, HostState &state);
// The camera's menu (model/menu.cpp).
Prediction menu(int32_t open, HostState &state);

} // namespace model

// The band holding speed (read as unsigned), or {101, -1, 0} above 100.
protocol::SpeedBand speed_band(int32_t speed);

// The frames of the stop sequence for an address (model/stop_sequence.cpp).
std::vector<FrameBytes> stop_sequence(int address);

// The prediction for any entry point that takes one value; the unoffered
// ones send nothing and answer -1. SetAddress rebinds the address on the
// line already in the state (its fd).
Prediction predict(Call call, int32_t arg, HostState &state);

// The frames of predict() alone.
std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state);

// Compares what the camera heard with what the calls must have sent. Empty
// when they agree; otherwise a message that names the first frame that
// differs, with both sides in hex.
std::string compare_frames(const std::vector<FrameBytes> &expected, const std::vector<FrameBytes> &heard);

} // namespace tavo
