// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pad's mapping, from its axis ranges and reports to the requests its
// camera gets, as one table: each case a pad taken up in some state, then
// steps of reports, each followed by the requests it must give.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "ptz/input/map_file.h"
#include "ptz/input/pad_layout.h"
#include "ptz/pad/pad_mapper.h"

namespace {

using tavo::pad::PadEvent;
using tavo::pad::PadLayout;
using tavo::pad::PadMapper;
using tavo::pad::PadState;

// The feeder's pad: sticks -32768..32767 with no flat (so the tool's own
// dead zone, 0.1), triggers 0..255, a hat -1..1.
PadState pad_at_rest()
{
    // Built afresh and returned by value, so a case may edit its copy without touching another's.
    // The mapper is given this state at construction as what the pad showed when it was taken.
    PadState s;
    for (uint16_t a : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) {
        // The three numbers are the minimum, the maximum and the device's flat. The range is
        // lopsided by one, which is why stick() scales its two sides by different factors.
        s.axes[a] = {-32768, 32767, 0};
        // 0 is the centre, so the stick counts as at rest from the start. A value past the dead
        // zone here would mean a stick already held, which gives nothing until it has been back at
        // rest.
        s.axis_values[a] = 0;
    }
    for (uint16_t a : {ABS_Z, ABS_RZ}) {
        s.axes[a] = {0, 255, 0};
        // A trigger rests at its minimum, not in the middle of its range; a case that inverts one
        // has to move this starting value to 255 as well.
        s.axis_values[a] = 0;
    }
    for (uint16_t a : {ABS_HAT0X, ABS_HAT0Y}) {
        s.axes[a] = {-1, 1, 0};
        s.axis_values[a] = 0;
    }
    // Each button the case table presses has an entry here, let go. A button set to true before
    // the mapper is built counts as held, and acts only after a report has shown it up. BTN_C is
    // not among them; the role test adds it.
    for (uint16_t b : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_TL2, BTN_TR2, BTN_START})
        s.buttons[b] = false;
    return s;
}

// A stick at a fraction of its travel from centre (1 is full, -1 the other end).
int32_t stick(double fraction) { return static_cast<int32_t>(fraction >= 0 ? fraction * 32767 : fraction * 32768); }

// Inside this namespace the bare name means this two-argument builder, not the C library's abs.
PadEvent abs(uint16_t code, int32_t value) { return {EV_ABS, code, value}; }
PadEvent key(uint16_t code, int32_t value) { return {EV_KEY, code, value}; }
// Positive is right. The fraction is cut to a whole axis value: x(0.55) sends 18021 of 32767.
PadEvent x(double f) { return abs(ABS_X, stick(f)); }
// Positive is down, as evdev reports a stick, so y(-1) at full gives "move up".
PadEvent y(double f) { return abs(ABS_Y, stick(f)); }
// Ends a report. Placed inside a step's events it splits them into several reports that are still
// answered by one take().
const PadEvent kReport{EV_SYN, SYN_REPORT, 0};
// In the evdev protocol this says that events were lost. What came before it in the same report is
// void, and the events after it stand for the state read back from the device.
const PadEvent kDropped{EV_SYN, SYN_DROPPED, 0};

// Events (a SYN_REPORT is added at the end), then what take() must give.
struct Step {
    std::vector<PadEvent> events;
    // Compared whole and in order, so an extra, missing or swapped request fails. An empty list
    // demands silence.
    std::vector<std::string> want;
};

struct Case {
    const char *name;
    // The steps of a case run on one mapper, so each starts from the sticks, buttons and drive the
    // step before it left. A step names only what changes.
    std::vector<Step> steps;
    // Called before the mapper is built: values it writes into the state are what the pad held
    // when taken, not events. Left null when the defaults will do.
    std::function<void(PadState &, PadLayout &)> setup = nullptr; // from the pad at rest and the gamepad layout
};

const std::vector<std::string> kNothing{};
// The speed goes before the move it applies to. The same pair is expected again whenever a full
// stick drives anew after rest.
const std::vector<std::string> kFullRight{"speed 100", "move right"};

// Speeds follow from (deflection - dead zone) / (1 - dead zone), raised to the curve and scaled to
// the maximum. With the dead zone 0.1, x(0.55) gives 0.45 / 0.9 = 0.5, speed 50, or 25 with a
// curve of 2; x(0.12) gives 0.022, speed 2; x(0.6) gives 0.556, speed 56. x(0.5) would be 44,
// which falls in the band of 50 and so sends nothing.
const Case kCases[] = {
    {"inside the dead zone: nothing", {{{x(0.05)}, kNothing}, {{x(-0.099)}, kNothing}}},
    {"exactly at the dead zone's edge: nothing; a step past it, the lowest speed",
     {{{abs(ABS_X, 50)}, kNothing}, {{abs(ABS_X, 51)}, {"speed 2", "move right"}}, {{abs(ABS_X, -50)}, {"stop"}}},
     [](PadState &s, PadLayout &l) {
         // With a range of 100 each way, 50 is exactly half the travel; on the usual 32767 no
         // whole value is. A step further, 51, gives 0.01 / 0.5 = 0.02, speed 2, and -50 is at
         // rest again, hence the stop.
         s.axes[ABS_X] = {-100, 100, 0};
         l.axes[ABS_X].dead_zone = 0.5;
     }},
    {"a diagonal goes at the speed of the axis deflected further, whichever it is",
     {{{x(0.55), y(-1)}, {"speed 100", "move up-right"}},
      {{x(-1), y(-0.55)}, {"speed 100", "move up-left"}},
      {{x(0.55), y(0.55)}, {"speed 50", "move down-right"}}}},
    {"both ways of a lens at once: the first of the pair, zoom in",
     {{{abs(ABS_Z, 255), abs(ABS_RZ, 255)}, {"zoom in"}},
      {{key(BTN_TL2, 1), key(BTN_TR2, 1)}, kNothing},
      {{abs(ABS_Z, 0), abs(ABS_RZ, 0), key(BTN_TL2, 0), key(BTN_TR2, 0)}, {"stop"}}}},
    {"a lens button held when the pad was taken acts only once let go and pressed again",
     {{{x(0)}, kNothing}, {{key(BTN_TL2, 0)}, kNothing}, {{key(BTN_TL2, 1)}, {"zoom out"}}},
     [](PadState &s, PadLayout &) { s.buttons[BTN_TL2] = true; }},
    {"a preset button held when the pad was taken recalls only once let go and pressed again",
     {{{key(BTN_SOUTH, 1)}, kNothing}, {{key(BTN_SOUTH, 0)}, kNothing}, {{key(BTN_SOUTH, 1)}, {"preset go 1"}}},
     [](PadState &s, PadLayout &) { s.buttons[BTN_SOUTH] = true; }},
    {"just past the dead zone: the lowest speed band", {{{x(0.12)}, {"speed 2", "move right"}}}},
    {"rescaled: half the travel past the dead zone is half speed", {{{x(0.55)}, {"speed 50", "move right"}}}},
    {"a curve of 2: half the travel past the dead zone is a quarter speed",
     {{{x(0.55)}, {"speed 25", "move right"}}},
     [](PadState &, PadLayout &l) { l.axes[ABS_X].curve = 2; }},
    {"a maximum of 60: the full stick is speed 60",
     {{{x(1)}, {"speed 60", "move right"}}},
     [](PadState &, PadLayout &l) { l.axes[ABS_X].max = 60; }},
    {"a dead zone of its own, and the device's flat taken as advice",
     {{{x(0.3), y(0.3)}, kNothing}, {{x(0.45), y(0.45)}, {"speed 8", "move right"}}},
     [](PadState &s, PadLayout &l) {
         // x(0.3) is inside this, and x(0.45) gives 0.05 / 0.6 = 0.083, speed 8.
         l.axes[ABS_X].dead_zone = 0.4;
         // Y keeps the layout's own dead zone, so this flat alone holds y(0.45) back. Were it
         // ignored, the second step would be a diagonal instead of a plain move right.
         s.axes[ABS_Y].flat = 16384; // half of the half-travel
     }},
    {"a device's flat wider than half the travel: the dead zone stops at 0.5",
     {{{x(0.45)}, kNothing}, {{x(0.6)}, {"speed 20", "move right"}}},
     [](PadState &s, PadLayout &) { s.axes[ABS_X].flat = 26214; }}, // 0.8 of the half-travel
    {"an inverted trigger rests at its maximum and drives towards its minimum",
     {{{abs(ABS_RZ, 0)}, {"zoom in"}}, {{abs(ABS_RZ, 255)}, {"stop"}}},
     [](PadState &s, PadLayout &l) {
         l.axes[ABS_RZ].invert = true;
         // Rest has to move with the inversion: left at 0, the trigger would start out pulled in
         // full, and the first step would bring no change.
         s.axis_values[ABS_RZ] = 255;
     }},
    {"an inverted tilt: the stick up tilts down",
     {{{y(-1)}, {"speed 100", "move down"}}},
     [](PadState &, PadLayout &l) { l.axes[ABS_Y].invert = true; }},
    {"within one speed band nothing is sent again, a new band drives again",
     {{{x(0.55)}, {"speed 50", "move right"}}, {{x(0.5)}, kNothing}, {{x(0.6)}, {"speed 56", "move right"}}}},
    {"reports taken together count by the last", {{{x(0.3), kReport, x(1), kReport, x(0.55)}, {"speed 50", "move right"}}}},
    {"X and Y in one report: one diagonal", {{{x(-1), y(-1)}, {"speed 100", "move up-left"}}}},
    {"one axis back at rest: the stop, then the other axis again",
     {{{x(-1), y(-1)}, {"speed 100", "move up-left"}}, {{y(0)}, {"stop", "speed 100", "move left"}}}},
    {"released: the stop", {{{x(1)}, kFullRight}, {{x(0.02)}, {"stop"}}}},
    {"the other way: a new drive, no stop", {{{x(1)}, kFullRight}, {{x(-1)}, {"speed 100", "move left"}}}},
    {"the triggers: zoom in, zoom out, then a stop",
     {{{abs(ABS_RZ, 255)}, {"zoom in"}}, {{abs(ABS_RZ, 0), abs(ABS_Z, 255)}, {"zoom out"}}, {{abs(ABS_Z, 0)}, {"stop"}}}},
    {"a trigger let go while the stick drives: the stop, then the drive again",
     {{{x(1), abs(ABS_RZ, 255)}, {"speed 100", "move right", "zoom in"}},
      {{abs(ABS_RZ, 0)}, {"stop", "speed 100", "move right"}}}},
    {"trigger buttons and the hat drive the lens",
     {{{key(BTN_TL2, 1)}, {"zoom out"}},
      {{key(BTN_TL2, 0), abs(ABS_HAT0X, -1)}, {"stop", "focus near"}},
      {{abs(ABS_HAT0X, 0), abs(ABS_HAT0Y, 1)}, {"stop", "iris close"}}}},
    {"face buttons recall presets; with the shoulder held they save",
     {{{key(BTN_SOUTH, 1)}, {"preset go 1"}},
      {{key(BTN_SOUTH, 0), key(BTN_TL, 1)}, kNothing},
      {{key(BTN_EAST, 1)}, {"preset save 2"}},
      {{key(BTN_EAST, 2)}, kNothing}, // a key's autorepeat
      {{key(BTN_EAST, 0), key(BTN_TL, 0), key(BTN_WEST, 1)}, {"preset go 4"}}}},
    {"preset numbers beyond the buttons, from the map",
     {{{key(BTN_NORTH, 1)}, {"preset go 200"}}},
     [](PadState &, PadLayout &l) { l.buttons[BTN_NORTH].number = 200; }},
    {"a recall halts the drive, and the stick drives again only after rest",
     {{{x(1)}, kFullRight},
      {{key(BTN_SOUTH, 1)}, {"preset go 1"}},
      {{x(0.98)}, kNothing},
      {{x(0)}, kNothing},
      {{x(1)}, kFullRight}}},
    {"the full stop button: everything stops, and a held trigger counts again once let go",
     {{{x(1), abs(ABS_RZ, 255)}, {"speed 100", "move right", "zoom in"}},
      {{key(BTN_START, 1)}, {"stop"}},
      {{key(BTN_START, 0), x(0)}, kNothing},
      {{abs(ABS_RZ, 250)}, kNothing},
      {{abs(ABS_RZ, 0)}, kNothing},
      {{abs(ABS_RZ, 255)}, {"zoom in"}}}},
    {"a camera button: the camera driven stops, the pad drives the other once its stick has been at rest",
     {{{x(1)}, kFullRight},
      {{key(BTN_TR, 1)}, {"stop", "address 7"}},
      {{x(0.98)}, kNothing},
      {{x(0), key(BTN_TR, 0)}, kNothing},
      {{x(1)}, kFullRight}},
     [](PadState &, PadLayout &l) { l.buttons[BTN_TR] = {tavo::pad::ButtonRole::Camera, 7}; }},
    {"a camera button with the camera still: the other camera, and no stop",
     {{{key(BTN_TR, 1)}, {"address 7"}}},
     [](PadState &, PadLayout &l) { l.buttons[BTN_TR] = {tavo::pad::ButtonRole::Camera, 7}; }},
    {"taken up with the stick held at full: nothing until it has been at rest",
     {{{x(0.99)}, kNothing}, {{x(0)}, kNothing}, {{x(1)}, kFullRight}},
     [](PadState &s, PadLayout &) { s.axis_values[ABS_X] = stick(1); }},
    {"taken up with a button held, let go and pressed within one report: a report never saw it at rest, no press",
     {{{key(BTN_NORTH, 0), key(BTN_NORTH, 1)}, kNothing}, {{key(BTN_NORTH, 0)}, kNothing}, {{key(BTN_NORTH, 1)}, {"preset go 3"}}},
     [](PadState &s, PadLayout &) { s.buttons[BTN_NORTH] = true; }},
    {"taken up with a button held: no press until it is let go",
     {{{key(BTN_NORTH, 2)}, kNothing}, {{key(BTN_NORTH, 0)}, kNothing}, {{key(BTN_NORTH, 1)}, {"preset go 3"}}},
     [](PadState &s, PadLayout &) { s.buttons[BTN_NORTH] = true; }},
    {"a report cut by SYN_DROPPED is thrown away; the resync's state drives",
     {{{x(1), kDropped, y(1)}, {"speed 100", "move down"}}}},
    {"an axis set to none does nothing",
     {{{x(1)}, kNothing}},
     [](PadState &, PadLayout &l) { l.axes[ABS_X].role = tavo::pad::AxisRole::None; }},
};

// Reduces requests to their text, in order, so that they compare with the plain strings of the
// tables and a failure prints readably.
std::vector<std::string> texts(const std::vector<tavo::Request> &requests)
{
    std::vector<std::string> out;
    for (const tavo::Request &r : requests)
        out.push_back(r.text);
    return out;
}

TEST(PadMapper, EachCaseGivesItsRequests)
{
    for (const Case &c : kCases) {
        // State and layout are made anew for each case because setup edits them in place.
        PadState state = pad_at_rest();
        PadLayout layout = tavo::pad::gamepad_layout();
        if (c.setup)
            c.setup(state, layout);
        // Built only after setup has run, since the mapper judges what is at rest and what is held
        // from the state it is given here.
        PadMapper mapper(state, layout);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            mapper.feed(c.steps[i].events);
            // Closes the step's last report. The mapper acts on whole reports, so without this the
            // events just fed would not be answered by the take() below.
            mapper.feed(kReport);
            // take() hands over what has gathered since the last call, so each step is checked for
            // its own requests alone. EXPECT lets later steps and cases run on after a failure; a
            // later step of the same case may then fail as a consequence.
            EXPECT_EQ(texts(mapper.take()), c.steps[i].want) << c.name << ", step " << i + 1;
        }
    }
}

// Checks that camera_stopped() brings the same wait for rest as a recall or the full stop button,
// though no event from the pad caused it.
TEST(PadMapper, StoppedElsewhereItDrivesOnlyAfterRest)
{
    // An unplug or a suspension stopped the camera meanwhile.
    PadMapper mapper(pad_at_rest(), tavo::pad::gamepad_layout());
    mapper.feed({x(1), kReport});
    EXPECT_EQ(texts(mapper.take()), kFullRight);
    EXPECT_TRUE(mapper.camera_moving());
    // Tells the mapper of a stop already made, so it is not to ask for one: the next take() must
    // hold no "stop" either.
    mapper.camera_stopped();
    EXPECT_FALSE(mapper.camera_moving());
    // Still far past the dead zone and a new value, so only the wait for rest keeps this silent.
    mapper.feed({x(0.99), kReport});
    EXPECT_EQ(texts(mapper.take()), kNothing);
    // The centre needs a report of its own. Within one report the last value counts, so x(0) and
    // x(1) together would never show the stick at rest.
    mapper.feed({x(0), kReport, x(1), kReport});
    EXPECT_EQ(texts(mapper.take()), kFullRight);
}

// Every control of the gamepad layout, one row each, pressed or deflected
// from rest on a pad just taken: the requests it gives. Every code the
// layout uses has its row, so that a control added without one fails here.
TEST(PadMapper, EveryControlOfTheGamepadLayoutMakesItsRequests)
{
    struct Row {
        const char *control;
        std::vector<PadEvent> events;
        std::vector<std::string> want;
    };
    // The rows that save put a report between the shoulder and the face button, so that the
    // shoulder is already held when the press is read.
    const Row rows[] = {
        {"left stick right", {x(1)}, {"speed 100", "move right"}},
        {"left stick left", {x(-1)}, {"speed 100", "move left"}},
        {"left stick up", {y(-1)}, {"speed 100", "move up"}},
        {"left stick down", {y(1)}, {"speed 100", "move down"}},
        {"left stick up-left", {x(-1), y(-1)}, {"speed 100", "move up-left"}},
        {"left stick up-right", {x(1), y(-1)}, {"speed 100", "move up-right"}},
        {"left stick down-left", {x(-1), y(1)}, {"speed 100", "move down-left"}},
        {"left stick down-right", {x(1), y(1)}, {"speed 100", "move down-right"}},
        {"right trigger", {abs(ABS_RZ, 255)}, {"zoom in"}},
        {"left trigger", {abs(ABS_Z, 255)}, {"zoom out"}},
        {"right trigger's button", {key(BTN_TR2, 1)}, {"zoom in"}},
        {"left trigger's button", {key(BTN_TL2, 1)}, {"zoom out"}},
        {"hat left", {abs(ABS_HAT0X, -1)}, {"focus near"}},
        {"hat right", {abs(ABS_HAT0X, 1)}, {"focus far"}},
        {"hat up", {abs(ABS_HAT0Y, -1)}, {"iris open"}},
        {"hat down", {abs(ABS_HAT0Y, 1)}, {"iris close"}},
        {"south (A)", {key(BTN_SOUTH, 1)}, {"preset go 1"}},
        {"east (B)", {key(BTN_EAST, 1)}, {"preset go 2"}},
        {"north (X)", {key(BTN_NORTH, 1)}, {"preset go 3"}},
        {"west (Y)", {key(BTN_WEST, 1)}, {"preset go 4"}},
        {"left shoulder, then south", {key(BTN_TL, 1), kReport, key(BTN_SOUTH, 1)}, {"preset save 1"}},
        {"left shoulder, then west", {key(BTN_TL, 1), kReport, key(BTN_WEST, 1)}, {"preset save 4"}},
        {"left shoulder alone", {key(BTN_TL, 1)}, kNothing},
        {"start", {key(BTN_START, 1)}, {"stop"}},
    };
    // Pairs of type and code, because axes and keys number their codes separately and the same
    // number can occur in both. The SYN_REPORT of the saving rows lands here too and is not looked
    // up.
    std::set<std::pair<uint16_t, uint16_t>> rowed;
    for (const Row &r : rows) {
        // A new mapper for each row, so that a control left pressed or deflected by one row cannot
        // colour the next.
        PadMapper mapper(pad_at_rest(), tavo::pad::gamepad_layout());
        mapper.feed(r.events);
        mapper.feed(kReport);
        EXPECT_EQ(texts(mapper.take()), r.want) << r.control;
        for (const PadEvent &e : r.events)
            rowed.insert({e.type, e.code});
    }
    const PadLayout layout = tavo::pad::gamepad_layout();
    // This knows codes, not directions: one row for either end of an axis satisfies it, so the
    // opposite end of a new axis needs its row added by hand.
    for (const auto &[code, setting] : layout.axes)
        EXPECT_EQ(rowed.count({EV_ABS, code}), 1U) << tavo::pad::axis_name(code) << " has no row";
    for (const auto &[code, setting] : layout.buttons)
        EXPECT_EQ(rowed.count({EV_KEY, code}), 1U) << tavo::pad::button_name(code) << " has no row";
}

// Every role a map file can name, on an axis (at each end of its travel)
// and on a button where a button can have it: read from a map file, then
// driven. Every word role_names() has is here, and no other.
TEST(PadMapper, EveryRoleNameOfTheMapFileDrivesItsRole)
{
    struct Row {
        const char *word;
        std::vector<std::string> low, high; // the axis at its minimum, at its maximum
        // Three cases: unset, the role has no button form and that part is skipped; an empty list,
        // a button may have the role but gives nothing, as with "none"; otherwise the requests of
        // a press.
        std::optional<std::vector<std::string>> button; // pressed; unset: no button role
    };
    // The order matters: the words are compared at the end with role_names() as a list, so a new
    // role goes in at the same place in both.
    const Row rows[] = {
        {"none", kNothing, kNothing, kNothing},
        {"pan", {"speed 100", "move left"}, {"speed 100", "move right"}, std::nullopt},
        {"tilt", {"speed 100", "move up"}, {"speed 100", "move down"}, std::nullopt},
        {"zoom", {"zoom in"}, {"zoom out"}, std::nullopt},
        {"focus", {"focus near"}, {"focus far"}, std::nullopt},
        {"iris", {"iris open"}, {"iris close"}, std::nullopt},
        // A one-way role rests at the minimum.
        {"zoom in", kNothing, {"zoom in"}, std::vector<std::string>{"zoom in"}},
        {"zoom out", kNothing, {"zoom out"}, std::vector<std::string>{"zoom out"}},
        {"focus near", kNothing, {"focus near"}, std::vector<std::string>{"focus near"}},
        {"focus far", kNothing, {"focus far"}, std::vector<std::string>{"focus far"}},
        {"iris open", kNothing, {"iris open"}, std::vector<std::string>{"iris open"}},
        {"iris close", kNothing, {"iris close"}, std::vector<std::string>{"iris close"}},
    };
    std::vector<std::string> words;
    for (const Row &r : rows) {
        words.push_back(r.word);
        // For "pan" this is a pad table with the layout "none" and one axis table, ABS_RX, whose
        // role is "pan". The button table follows only for roles a button can have.
        std::string text = std::string("[[pad]]\nlayout = \"none\"\n[pad.axis.ABS_RX]\nrole = \"") + r.word + "\"\n";
        if (r.button)
            text += std::string("[pad.button]\nBTN_C = \"") + r.word + "\"\n";
        const auto map = tavo::pad::read_pad_map(text);
        // ASSERT, not EXPECT: the lines below reach into the map, and a refused text has none.
        ASSERT_TRUE(map) << r.word << ": " << map.refusal().text;
        // Refers into map, which lasts until the end of this round of the loop, as do the mappers
        // built from it.
        const PadLayout &layout = map->pads.at(0).layout;
        PadState state = pad_at_rest();
        // Rest depends on the role. For a one-way role 0 would be halfway along its travel, so the
        // pad would seem taken with the control held; for a two-way role the minimum would be a
        // full deflection.
        state.axis_values[ABS_RX] = tavo::pad::is_one_way(layout.axes.at(ABS_RX).role) ? -32768 : 0;
        state.buttons[BTN_C] = false;
        // For a one-way role the low end is where the axis already rests, which is why those rows
        // expect nothing there.
        for (const auto &[end, want] : {std::pair{-32768, r.low}, std::pair{32767, r.high}}) {
            // Each end starts from rest on its own mapper; otherwise the high end would be
            // answered as a reversal of the low one.
            PadMapper mapper(state, layout);
            mapper.feed({abs(ABS_RX, end), kReport});
            EXPECT_EQ(texts(mapper.take()), want) << r.word << ", the axis at " << end;
        }
        if (r.button) {
            PadMapper mapper(state, layout);
            mapper.feed({key(BTN_C, 1), kReport});
            EXPECT_EQ(texts(mapper.take()), *r.button) << r.word << ", the button";
            // The way back: the role read from the file must give the word it was read from, so
            // two words swapped in one direction only are caught.
            EXPECT_EQ(tavo::pad::button_role_word(layout.buttons.at(BTN_C)), r.word);
        }
        EXPECT_EQ(tavo::pad::axis_role_word(layout.axes.at(ABS_RX).role), r.word);
    }
    std::vector<std::string> named;
    for (const tavo::pad::RoleName &n : tavo::pad::role_names())
        named.push_back(n.word);
    // Fails for a role name without a row as well as for a row whose word role_names() lacks.
    EXPECT_EQ(named, words);
}

} // namespace
