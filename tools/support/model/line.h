// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The frames of one call, as the module puts them on the line: none while
// no line is bound (descriptor 0 included), each with the stored address.
#pragma once

#include <utility>
#include <vector>

#include "support/module_model.h"

namespace tavo::model {

using protocol::Act;
using protocol::Part;
using protocol::Way;

class Line {
public:
    explicit Line(const HostState &state) : state_(state) {}

    void send(int code, int data1, int data2);
    // The frame the protocol table has for what it asks, if it has one.
    void send_as(Act act, Part part, Way way, int data2);
    void stop_sequence();

    // The prediction: these frames, the result and what the camera is left doing.
    Prediction answer(int32_t result, Motion motion = Motion::Same) { return {std::move(frames_), result, motion}; }

private:
    const HostState &state_;
    std::vector<FrameBytes> frames_;
};

} // namespace tavo::model
