// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// ptz_set_move: drive frames for pan and tilt at the speed code, or while
// the menu is open its keys; the stop sequence for 0 and the stop bit alone,
// scan 255 for the scan bit alone.
#include <algorithm>
#include <iterator>

#include "support/model/line.h"
#include "tavo_cctv.h"

namespace tavo::model {
namespace {

// The direction bits, as the host header names them.
struct Direction {
    int32_t bit;
    Part part;
    Way way;
};
constexpr Direction kDirections[] = {
    {TAVO_PAN_LEFT, Part::Pan, Way::Left},
    {TAVO_PAN_RIGHT, Part::Pan, Way::Right},
    {TAVO_TILT_UP, Part::Tilt, Way::Up},
    {TAVO_TILT_DOWN, Part::Tilt, Way::Down},
};

// A direction bit's part and way; none is right (pan right).
const Direction &direction(int32_t bit)
{
    const Direction *found = std::find_if(std::begin(kDirections), std::end(kDirections),
                                          [bit](const Direction &d) { return d.bit == bit; });
    return found != std::end(kDirections) ? *found : kDirections[1];
}

} // namespace

Prediction set_move(int32_t bits, HostState &state)
{
    Line line(state);
    if (!state.bound())
        return line.answer(-1);
    if (bits == TAVO_MOVE_SCAN) {
        line.send_as(Act::RunScan, Part::None, Way::None, protocol::kMotionScan);
        return line.answer(0, Motion::Scan);
    }
    if ((bits & ~TAVO_MOVE_STOP) == 0) {
        line.stop_sequence();
        return line.answer(1, Motion::Still);
    }
    // One direction per axis: up before down, left before right, and a
    // value with no tilt and no left pans right.
    const auto has = [bits](int32_t bit) { return (bits & bit) != 0; };
    const int32_t tilt = has(TAVO_TILT_UP) ? TAVO_TILT_UP : (bits & TAVO_TILT_DOWN);
    const int32_t pan = has(TAVO_PAN_LEFT)                    ? TAVO_PAN_LEFT
                        : has(TAVO_PAN_RIGHT) || tilt == 0 ? TAVO_PAN_RIGHT
                                                           : 0;
    if (pan != 0 && tilt != 0 && state.menu_open) {
        // The menu has keys for the two downward diagonals only.
        if (tilt == TAVO_TILT_DOWN)
            line.send_as(Act::MenuKey, Part::Menu, pan == TAVO_PAN_LEFT ? Way::DownLeft : Way::DownRight, 0);
    } else if (pan != 0 && tilt != 0) {
        for (const int32_t bit : {pan, tilt})
            line.send_as(Act::Drive, direction(bit).part, direction(bit).way, state.speed_code);
    } else if (state.menu_open) {
        line.send_as(Act::MenuKey, Part::Menu, direction(pan | tilt).way, 0);
        line.send_as(Act::MenuRelease, Part::Menu, Way::None, 0);
    } else {
        line.send_as(Act::Drive, direction(pan | tilt).part, direction(pan | tilt).way, state.speed_code);
    }
    // While the menu is open these are menu keys, and drive nothing.
    return line.answer(1, state.menu_open ? Motion::Same : Motion::Drive);
}

} // namespace tavo::model
