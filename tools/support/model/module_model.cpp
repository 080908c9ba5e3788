// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The line the predictors write to, the dispatch by entry point, and the
// comparison with what a camera heard.
#include "support/module_model.h"

#include "support/model/line.h"

namespace tavo {
namespace model {

void Line::send(int code, int data1, int data2)
{
    // HostState::bound() accepts descriptor 0 but this test does not, so a move on descriptor 0 is
    // answered with 1 and predicts no frames.
    if (state_.fd > 0)
        frames_.push_back(make_frame(state_.address, code, data1, data2));
}

void Line::send_as(Act act, Part part, Way way, int data2)
{
    // Data 1 comes from the table and data 2 from the caller. A request the table has no frame for
    // adds nothing, and the caller is not told.
    if (const auto f = protocol::frame_for(act, part, way))
        send(f->code, f->data1, data2);
}

void Line::stop_sequence()
{
    // The tavo:: prefix is needed: inside the class the plain name finds this member, which takes
    // no address.
    if (state_.fd > 0)
        for (const FrameBytes &f : tavo::stop_sequence(state_.address))
            frames_.push_back(f);
}

} // namespace model

Prediction predict(Call call, int32_t arg, HostState &state)
{
    switch (call) {
    // With no descriptor stored yet (-1), this is refused and the address is not kept.
    case Call::SetAddress: return model::set_address(state.fd, arg, state);
    case Call::SetSpeed: return model::set_speed(arg, state);
    case Call::SetMove: return model::set_move(arg, state);
    case Call::SetControl: return model::set_control(arg, state);
    case Call::PresetInput: return model::preset_input(arg, state);
    case Call::PresetMove: return model::preset_move(arg, state);
    case Call::Autoscan: return model::autoscan(arg, state);
    case Call::Menu: return model::menu(arg, state);
    default: break;
    }
    // The unoffered functions (and those that take no one value) send
    // nothing and answer -1.
    return {{}, -1, Motion::Same};
}

// The state still changes as in predict(), so calls must be made in the host's order.
std::vector<FrameBytes> expected_frames(Call call, int32_t arg, HostState &state)
{
    return predict(call, arg, state).frames;
}

std::string compare_frames(const std::vector<FrameBytes> &expected, const std::vector<FrameBytes> &heard)
{
    if (expected == heard)
        return {};
    // The lists differ here, so i stops at a mismatch or at the end of the shorter list, and the
    // side indexed below has a frame there.
    size_t i = 0;
    while (i < expected.size() && i < heard.size() && expected[i] == heard[i])
        ++i;
    // Frames count from 1, so with two expected and a third heard the message begins "frame 3 of
    // 2".
    std::string why = "frame " + std::to_string(i + 1) + " of " + std::to_string(expected.size()) + ": ";
    if (i == heard.size())
        why += "expected [" + hex_bytes(expected[i]) + "], the camera heard nothing more";
    else if (i == expected.size())
        why += "nothing more was due, the camera heard [" + hex_bytes(heard[i]) + "]";
    else
        why += "expected [" + hex_bytes(expected[i]) + "], the camera heard [" + hex_bytes(heard[i]) + "] (" +
               describe(Frame{heard[i]}) + ")";
    why += "; " + std::to_string(heard.size()) + " heard in all";
    return why;
}

} // namespace tavo
