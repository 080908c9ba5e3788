// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// ptz_preset_input, ptz_preset_move and ptz_autoscan. None looks at the
// binding: each sends with whatever address is stored.
#include "support/model/line.h"

namespace tavo::model {

Prediction preset_input(int32_t preset, HostState &state)
{
    // Stored without an answer from the camera: the module says -1.
    Line line(state);
    line.send_as(Act::StorePreset, Part::None, Way::None, preset);
    return line.answer(-1);
}

Prediction preset_move(int32_t preset, HostState &state)
{
    Line line(state);
    line.send_as(Act::Halt, Part::Pan, Way::None, 0);
    line.send_as(Act::Halt, Part::Tilt, Way::None, 0);
    line.send(protocol::kPrepareRecall1, protocol::kPrepareRecallData, 0);
    line.send(protocol::kPrepareRecall2, protocol::kPrepareRecallData, 0);
    line.send_as(Act::RecallPreset, Part::None, Way::None, preset);
    return line.answer(preset, Motion::Recall);
}

Prediction autoscan(int32_t scan, HostState &state)
{
    Line line(state);
    if (static_cast<uint32_t>(scan) > protocol::kScanHigh)
        return line.answer(-1);
    line.send_as(Act::RunScan, Part::None, Way::None, scan);
    return line.answer(0, Motion::Scan);
}

} // namespace tavo::model
