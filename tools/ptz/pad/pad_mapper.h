// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// From a pad's events to the requests its camera gets: a pure function of
// the pad's axis ranges, its layout and the reports it sends, with no device
// and no line, so that a table of cases can hold it.
//
// Events are taken a report at a time (up to SYN_REPORT). take() compares
// what the camera should now be doing with what it was last told and gives
// the requests for the difference, so a frame goes out only when a
// direction, the speed band or a lens drive changes, and reports that
// arrived meanwhile count only by the state they leave (the newest wins).
// One rule keeps the camera from doing what the pad does not ask: when
// something it was told to do is no longer asked for (an axis back at
// rest, a lens released), the camera gets the full stop and then whatever
// is still asked, since the protocol halts an axis or a lens only in the
// stop sequence. And one rule keeps the pad from asking what the user did
// not mean: an axis or a button counts only once it has been seen at rest
// since the pad was taken up (also after a replug) and since a stop, a
// preset recall or a change of camera it was not part of. A camera button
// gives the request "address N": the pad drives camera N from then on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ptz/input/requests.h"
#include "ptz/input/pad_layout.h"

namespace tavo::pad {

// One input event, as the kernel sends it.
struct PadEvent {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

// An absolute axis as the device reports it (struct input_absinfo).
struct AxisRange {
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t flat = 0;
};

// What the mapper knows of a device: its axes, and every axis and button
// value when it was taken up.
struct PadState {
    std::map<uint16_t, AxisRange> axes;
    std::map<uint16_t, int32_t> axis_values;
    std::map<uint16_t, bool> buttons; // the buttons it has, and which are down
};

// An axis's travel from its rest, in -1..1 for a two-way role (negative
// below centre) and 0..1 for a one-way role, inverted when the setting says.
double travel(const AxisRange &range, const AxisSetting &setting, int32_t value);
// The dead zone an axis gets: its setting, else the device's flat or 0.1,
// whichever is larger, at most 0.5.
double dead_zone(const AxisRange &range, const AxisSetting &setting);
// The speed 0..max for a travel: 0 inside the dead zone, then from 0 just
// past it up to max at the end, along the curve. -1 inside the dead zone.
int speed_for(double travel_from_rest, double dead, const AxisSetting &setting);

class PadMapper {
public:
    PadMapper(PadState state, PadLayout layout);

    // One event; a SYN_REPORT applies what came before it, a SYN_DROPPED
    // throws away the report it cut (the events libevdev's sync gives next
    // bring the device's true state).
    void feed(const PadEvent &event);
    void feed(const std::vector<PadEvent> &events);
    // The requests that bring the camera to what the pad asks now; a speed
    // only when its band is not the module's speed code already (unset:
    // not known).
    std::vector<Request> take(std::optional<int> module_speed_code = std::nullopt);
    // The camera is still whatever it was told: a stop came from elsewhere
    // (an unplug, a suspension). Every axis and button counts again only
    // once seen at rest.
    void camera_stopped();
    // Anything told that the camera may still be doing.
    bool camera_moving() const;
    // Axis and button values as last reported, for --show.
    const PadState &state() const { return state_; }
    const PadLayout &layout() const { return layout_; }

    // What the camera is asked to do.
    struct Asked {
        int pan = 0, tilt = 0; // -1 left / up, 1 right / down
        int speed = 0;         // 0..100, for pan and tilt
        int code = 0;          // its speed band's code, 0 when still
        std::array<int, kLensCount> lens{}; // +1 in, near, open; -1 the other way
        bool moving() const;
    };

private:
    Asked asked() const;
    void apply_report();
    // Disarms every axis and button not at rest now.
    void disarm_all();
    bool at_rest(uint16_t axis) const;
    void drive(const Asked &want, std::optional<int> module_speed_code, std::vector<Request> &out);

    PadState state_;
    PadLayout layout_;
    std::vector<PadEvent> report_;
    std::map<uint16_t, bool> armed_axes_, armed_buttons_;
    std::vector<Request> pressed_; // preset and stop presses, in order
    Asked told_;
};

} // namespace tavo::pad
