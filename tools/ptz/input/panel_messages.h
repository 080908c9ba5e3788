// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the control panel in the browser sends, one JSON object a WebSocket
// message, read and checked here before anything acts on it: a message
// that is too long, not JSON, or not one of these is refused with why, and
// the connection goes on.
//
//   {"op":"hold","pan":-0.4,"tilt":0.9}   the pad held: each axis -1..1; sent
//                                         again to renew the hold
//   {"op":"lens","drive":"zoom-in"}       a lens button held (zoom-in,
//                                         zoom-out, focus-near, focus-far,
//                                         iris-open, iris-close); renewed alike
//   {"op":"release"}                      the finger or button lifted
//   {"op":"stop"}                         the stop button
//   {"op":"preset-go","preset":"gate"}    a preset by name or number
//   {"op":"preset-save","preset":3}
//   {"op":"camera","camera":"mast"}       a camera by name or address
//   {"op":"take"}                         take control from whoever has it
//
// Any of them may carry "id": a whole number the acknowledgement repeats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ptz/input/requests.h"
#include "support/refusal.h"

namespace tavo {

inline constexpr size_t kLongestPanelMessage = 1024;

struct PanelMessage {
    enum class Op { Hold, Lens, Release, Stop, PresetGo, PresetSave, Camera, Take };
    Op op = Op::Stop;
    std::string word; // op as sent
    std::optional<int64_t> id;
    double pan = 0, tilt = 0;        // Hold
    LensDrive lens = LensDrive::ZoomIn; // Lens
    std::string target;              // PresetGo, PresetSave, Camera: a name or a number, as text
    // Whether it only ends motion: such a message is never held back.
    bool stops() const { return op == Op::Release || op == Op::Stop; }
};

Expected<PanelMessage> read_panel_message(const std::string &text);

} // namespace tavo
