// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/pad/pad_mapper.h"

#include <algorithm>
#include <cmath>

#include <linux/input-event-codes.h>

#include "support/module_model.h"

namespace tavo::pad {
namespace {

// The first is the floor when the setting names no dead zone; the second limits how much of the
// travel a device's own flat can take away.
constexpr double kDefaultDeadZone = 0.1, kMostAdvisedDeadZone = 0.5;

LensDrive drive_of(Lens lens, int way)
{
    switch (lens) {
    case Lens::Zoom: return way > 0 ? LensDrive::ZoomIn : LensDrive::ZoomOut;
    case Lens::Focus: return way > 0 ? LensDrive::FocusNear : LensDrive::FocusFar;
    case Lens::Iris: return way > 0 ? LensDrive::IrisOpen : LensDrive::IrisClose;
    }
    return LensDrive::ZoomIn;
}

// pan and tilt each -1, 0 or 1, not both 0.
Direction direction_of(int pan, int tilt)
{
    // Rows are tilt, columns pan, each shifted by one: pan 1 with tilt -1 is directions[0][2],
    // UpRight. The middle cell only fills the table, as callers do not pass 0 and 0.
    static const Direction directions[3][3] = {
        {Direction::UpLeft, Direction::Up, Direction::UpRight},
        {Direction::Left, Direction::Left, Direction::Right},
        {Direction::DownLeft, Direction::Down, Direction::DownRight},
    };
    return directions[tilt + 1][pan + 1];
}

} // namespace

double travel(const AxisRange &range, const AxisSetting &setting, int32_t value)
{
    // Held as doubles so that the differences below cannot overflow int32_t on a very wide axis.
    const double lo = range.minimum, hi = range.maximum;
    // An axis without a range would divide by zero; it counts as resting, inverted or not.
    if (hi <= lo)
        return 0;
    double t = 0;
    if (is_one_way(setting.role)) {
        // On 0..255 a value of 64 gives about 0.25, and about 0.75 inverted, so an inverted
        // trigger rests at its maximum.
        t = (value - lo) / (hi - lo);
        if (setting.invert)
            t = 1 - t;
        return std::clamp(t, 0.0, 1.0);
    }
    // Rest is the middle of the range, not the value 0. On 0..255 the middle is 127.5, so 128
    // gives about 0.004, which the dead zone absorbs, while 0 and 255 give exactly -1 and 1.
    const double half = (hi - lo) / 2;
    t = std::clamp((value - (lo + half)) / half, -1.0, 1.0);
    return setting.invert ? -t : t;
}

double dead_zone(const AxisRange &range, const AxisSetting &setting)
{
    // A dead zone from the setting is used as it stands; neither the 0.1 floor nor the 0.5 cap
    // touches it.
    if (setting.dead_zone)
        return *setting.dead_zone;
    const double span = static_cast<double>(range.maximum) - range.minimum;
    // flat is in device units, so it is divided by the distance that counts as a full travel. With
    // 0..255 and flat 15, a two-way axis gets 15 / 127.5, about 0.118; a one-way axis gets 15 /
    // 255, about 0.059, which the floor raises to 0.1.
    const double advised = span <= 0 ? 0 : range.flat / (is_one_way(setting.role) ? span : span / 2);
    return std::min(std::max(kDefaultDeadZone, advised), kMostAdvisedDeadZone);
}

int speed_for(double travel_from_rest, double dead, const AxisSetting &setting)
{
    const double m = std::fabs(travel_from_rest);
    // -1 means at rest and must stay distinct from 0, which is a real, slowest speed: callers test
    // for below 0.
    if (m <= dead)
        return -1;
    // Rescales what lies past the dead zone to 0..1, so speed starts from 0 at its edge instead of
    // jumping. With travel 0.55, dead 0.1, curve 2 and max 100: past is 0.5, squared 0.25, speed
    // 25. The dead >= 1 case avoids dividing by zero.
    const double past = dead >= 1 ? 1 : std::clamp((m - dead) / (1 - dead), 0.0, 1.0);
    return static_cast<int>(std::lround(std::pow(past, setting.curve) * setting.max));
}

bool PadMapper::Asked::moving() const
{
    // speed and code are left out: they only describe a pan or tilt, and mean nothing without one.
    return pan != 0 || tilt != 0 || std::any_of(lens.begin(), lens.end(), [](int w) { return w != 0; });
}

PadMapper::PadMapper(PadState state, PadLayout layout) : state_(std::move(state)), layout_(std::move(layout))
{
    // Whatever is already held when the pad is taken up stays without effect until it has been let
    // go.
    disarm_all();
}

bool PadMapper::at_rest(uint16_t axis) const
{
    const auto setting = layout_.axes.find(axis);
    const auto range = state_.axes.find(axis);
    const auto value = state_.axis_values.find(axis);
    // An axis the device lacks, or has no value for, counts as at rest; asked() skips it anyway.
    if (setting == layout_.axes.end() || range == state_.axes.end() || value == state_.axis_values.end())
        return true;
    return speed_for(travel(range->second, setting->second, value->second), dead_zone(range->second, setting->second),
                     setting->second) < 0;
}

void PadMapper::disarm_all()
{
    // Every flag is written afresh: what is at rest now is armed at once, what is off rest loses
    // the arming it had.
    for (const auto &[axis, setting] : layout_.axes)
        armed_axes_[axis] = at_rest(axis);
    for (const auto &[button, down] : state_.buttons)
        armed_buttons_[button] = !down;
}

void PadMapper::camera_stopped()
{
    // No stop is queued, since the camera has already been halted. Presses not yet taken are
    // dropped too, so they do not go out later; state_ stays, as the pad itself has not changed.
    told_ = Asked{};
    pressed_.clear();
    disarm_all();
}

bool PadMapper::camera_moving() const { return told_.moving(); }

void PadMapper::feed(const std::vector<PadEvent> &events)
{
    for (const PadEvent &e : events)
        feed(e);
}

void PadMapper::feed(const PadEvent &e)
{
    if (e.type == EV_SYN && e.code == SYN_REPORT) {
        apply_report();
        return;
    }
    if (e.type == EV_SYN && e.code == SYN_DROPPED) {
        // Only the unfinished report goes. state_ keeps the last complete one until the sync
        // events correct it.
        report_.clear();
        return;
    }
    // Held back until SYN_REPORT, so that a diagonal push is not seen with only one of its axes
    // moved. Other event types are ignored.
    if (e.type == EV_ABS || e.type == EV_KEY)
        report_.push_back(e);
}

void PadMapper::apply_report()
{
    // Looks at state_ as it stands when a preset button is handled: a Save button that went down
    // earlier in the same report counts, one that comes later in it does not.
    const auto save_held = [this] {
        for (const auto &[button, down] : state_.buttons) {
            const auto s = layout_.buttons.find(button);
            if (down && s != layout_.buttons.end() && s->second.role == ButtonRole::Save)
                return true;
        }
        return false;
    };
    for (const PadEvent &e : report_) {
        if (e.type == EV_ABS) {
            state_.axis_values[e.code] = e.value;
            continue;
        }
        if (e.value == 2) // a key's autorepeat
            continue;
        const bool down = e.value != 0;
        // Read before the new value overwrites it, since the test below needs both to find the
        // moment of the press.
        const bool was_down = state_.buttons[e.code];
        state_.buttons[e.code] = down;
        const auto s = layout_.buttons.find(e.code);
        // Only a press queues a request, not a release or a repeated down. A button missing from
        // the initial state gets a false armed entry here, so its first press is ignored and the
        // loop at the end arms it once it is released.
        if (!down || was_down || s == layout_.buttons.end() || !armed_buttons_[e.code])
            continue;
        // Save and lens buttons queue nothing here. Save only alters what a preset press means,
        // and lens buttons act while held, through asked().
        if (s->second.role == ButtonRole::Preset)
            pressed_.push_back(save_held() ? requests::preset_save(s->second.number)
                                           : requests::preset_go(s->second.number));
        else if (s->second.role == ButtonRole::Stop)
            pressed_.push_back(requests::stop());
        else if (s->second.role == ButtonRole::Camera)
            pressed_.push_back(requests::address(s->second.number));
    }
    report_.clear();
    // Runs after the whole report is applied, and can only turn arming on. Since it runs for each
    // report, a stick that passes through rest is armed even when take() was not called in
    // between.
    for (auto &[axis, armed] : armed_axes_)
        armed = armed || at_rest(axis);
    for (auto &[button, armed] : armed_buttons_)
        armed = armed || !state_.buttons[button];
}

PadMapper::Asked PadMapper::asked() const
{
    Asked a;
    double pan_travel = 0, tilt_travel = 0;
    int pan_speed = 0, tilt_speed = 0;
    // Votes for the two ways of each lens are kept apart, so several axes and buttons can drive
    // one lens without their order mattering.
    std::array<int, kLensCount> forward{}, backward{};
    const auto vote = [&](Lens lens, int way) { (way > 0 ? forward : backward)[static_cast<size_t>(lens)] = 1; };
    for (const auto &[axis, setting] : layout_.axes) {
        const auto range = state_.axes.find(axis);
        const auto value = state_.axis_values.find(axis);
        // at() is used because this method is const; it does not throw, as disarm_all() has made
        // an entry for every axis in the layout.
        if (range == state_.axes.end() || value == state_.axis_values.end() || !armed_axes_.at(axis))
            continue;
        const double t = travel(range->second, setting, value->second);
        const int speed = speed_for(t, dead_zone(range->second, setting), setting);
        if (speed < 0)
            continue;
        const int side = t < 0 ? -1 : 1;
        // When several axes share the role, the one pushed farthest wins and gives both side and
        // speed. On a tie the lower axis code, met first, stays.
        if (setting.role == AxisRole::Pan && std::fabs(t) > pan_travel) {
            pan_travel = std::fabs(t);
            a.pan = side;
            pan_speed = speed;
        } else if (setting.role == AxisRole::Tilt && std::fabs(t) > tilt_travel) {
            tilt_travel = std::fabs(t);
            a.tilt = side;
            tilt_speed = speed;
        } else if (const auto lens = two_way_lens(setting.role)) {
            // A stick pushed up has t below 0, so side is -1 and the vote is +1: zoom in, for a
            // zoom axis.
            vote(*lens, -side); // below centre: in, near, open
        } else if (is_one_way(setting.role)) {
            vote(lens_way(setting.role).lens, lens_way(setting.role).way);
        }
    }
    for (const auto &[button, setting] : layout_.buttons) {
        const auto down = state_.buttons.find(button);
        const auto armed = armed_buttons_.find(button);
        const LensWay lw = lens_way(setting.role);
        // A way of 0 marks a button role that drives no lens. A held button counts only when it is
        // also armed, so one held through a stop has to be pressed again.
        if (lw.way != 0 && down != state_.buttons.end() && down->second && armed != armed_buttons_.end() &&
            armed->second)
            vote(lw.lens, lw.way);
    }
    // Both ways at once: the first of the pair, as the protocol takes it.
    for (size_t i = 0; i < a.lens.size(); ++i)
        a.lens[i] = forward[i] != 0 ? 1 : backward[i] != 0 ? -1 : 0;
    if (a.pan != 0 || a.tilt != 0) {
        // Pan and tilt share one speed, so the faster axis sets it: pan at 80 with tilt at 30
        // moves both at 80. With lenses alone, speed and code stay 0.
        a.speed = std::max(a.pan != 0 ? pan_speed : 0, a.tilt != 0 ? tilt_speed : 0);
        a.code = speed_band(a.speed).code;
    }
    return a;
}

void PadMapper::drive(const Asked &want, std::optional<int> module_speed_code, std::vector<Request> &out)
{
    // Lost means gone to 0. A reversal, say pan from -1 to 1, is not lost and is answered below by
    // a new move without a stop.
    bool lost = (told_.pan != 0 && want.pan == 0) || (told_.tilt != 0 && want.tilt == 0);
    for (size_t i = 0; i < want.lens.size(); ++i)
        lost = lost || (told_.lens[i] != 0 && want.lens[i] == 0);
    if (lost) {
        out.push_back(requests::stop());
        // The stop halts everything, so all of it is forgotten and what is still wanted is sent
        // again below. If zoom is released while panning right, the requests are stop and then the
        // move right, with a speed before it if the module's code differs.
        told_ = Asked{};
    }
    // The band's code is compared, not the speed, so small movements of the stick inside one band
    // send nothing.
    if ((want.pan != 0 || want.tilt != 0) &&
        (want.pan != told_.pan || want.tilt != told_.tilt || want.code != told_.code)) {
        // The module keeps its speed code through a stop: a speed whose band
        // it has already would only hold the drive up.
        if (module_speed_code != want.code)
            out.push_back(requests::speed(want.speed));
        // Sent also when only the band changed, after the speed it is to use.
        out.push_back(requests::move(direction_of(want.pan, want.tilt)));
        told_.pan = want.pan;
        told_.tilt = want.tilt;
        told_.speed = want.speed;
        told_.code = want.code;
    }
    for (size_t i = 0; i < want.lens.size(); ++i) {
        // A lens no longer wanted needs nothing here, as the stop above has already ended it.
        if (want.lens[i] == 0 || want.lens[i] == told_.lens[i])
            continue;
        out.push_back(requests::lens(drive_of(static_cast<Lens>(i), want.lens[i])));
        told_.lens[i] = want.lens[i];
    }
}

std::vector<Request> PadMapper::take(std::optional<int> module_speed_code)
{
    // Presses go out first, in the order made; the sticks are then compared once, against whatever
    // those presses left in told_ and the armed flags.
    std::vector<Request> out;
    for (const Request &r : pressed_) {
        // Another camera: the one driven so far stops first, and the sticks
        // count again from rest.
        if (r.kind() == RequestKind::Address && told_.moving()) {
            // Has to go out before the address, while requests still reach the camera that is
            // moving.
            out.push_back(requests::stop());
            told_ = Asked{};
        }
        out.push_back(r);
        if (r.kind() == RequestKind::FullStop || r.kind() == RequestKind::Address) {
            // Both steps are needed before drive() runs below. With told_ kept, a second stop
            // would follow; without disarming, a stick still held would start the camera again at
            // once.
            told_ = Asked{};
            disarm_all();
        } else if (r.kind() == RequestKind::PresetGo) { // a recall halts pan and tilt
            // Were pan and tilt kept in told_, their disarmed axes would look lost to drive(), and
            // its stop would cut the recall short. The lenses stay in told_, so one that is still
            // held is not sent again and one released is still stopped.
            told_.pan = told_.tilt = told_.code = told_.speed = 0;
            for (const auto &[axis, setting] : layout_.axes)
                if (setting.role == AxisRole::Pan || setting.role == AxisRole::Tilt)
                    armed_axes_[axis] = armed_axes_[axis] && at_rest(axis);
        }
    }
    pressed_.clear();
    // asked() is evaluated only now, after the presses have changed what is armed.
    drive(asked(), module_speed_code, out);
    return out;
}

} // namespace tavo::pad
