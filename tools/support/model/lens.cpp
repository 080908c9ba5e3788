// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// ptz_set_control: a frame for each lens pair with a bit set, back to back;
// the stop sequence for 0.
#include "support/model/line.h"
#include "tavo_cctv.h"

namespace tavo::model {
namespace {

// Each lens pair, the bit tested first before the other.
struct LensPair {
    Part part;
    int32_t first_bit;
    Way first;
    int32_t second_bit;
    Way second;
};
constexpr LensPair kLensPairs[] = {
    {Part::Zoom, TAVO_ZOOM_IN, Way::In, TAVO_ZOOM_OUT, Way::Out},
    {Part::Focus, TAVO_FOCUS_NEAR, Way::Near, TAVO_FOCUS_FAR, Way::Far},
    {Part::Iris, TAVO_IRIS_OPEN, Way::Open, TAVO_IRIS_CLOSE, Way::Close},
};

} // namespace

Prediction set_control(int32_t bits, HostState &state)
{
    Line line(state);
    if (!state.bound())
        return line.answer(-1);
    if (bits == 0) {
        line.stop_sequence();
        return line.answer(1, Motion::Still);
    }
    // A value with no lens bit drives nothing and answers 0.
    bool driven = false;
    for (const LensPair &pair : kLensPairs) {
        if ((bits & pair.first_bit) != 0)
            line.send_as(Act::Drive, pair.part, pair.first, 0);
        else if ((bits & pair.second_bit) != 0)
            line.send_as(Act::Drive, pair.part, pair.second, 0);
        driven = driven || (bits & (pair.first_bit | pair.second_bit)) != 0;
    }
    return driven ? line.answer(1, Motion::Lens) : line.answer(0);
}

} // namespace tavo::model
