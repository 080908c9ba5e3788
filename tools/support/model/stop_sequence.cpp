// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The stop sequence, which ptz_set_move and ptz_set_control both send: both
// axes halted, then each lens function stopped.
#include <utility>

#include "support/module_model.h"

namespace tavo {

std::vector<FrameBytes> stop_sequence(int address)
{
    using protocol::Act;
    using protocol::Part;
    std::vector<FrameBytes> out;
    for (const auto &[act, part] : {std::pair{Act::Halt, Part::Pan}, {Act::Halt, Part::Tilt}, {Act::Halt, Part::Zoom},
                                    {Act::Halt, Part::Focus}, {Act::Halt, Part::Iris}}) {
        const auto f = protocol::frame_for(act, part);
        out.push_back(make_frame(address, f->code, f->data1, 0));
    }
    return out;
}

} // namespace tavo
