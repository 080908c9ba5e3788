// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/pad_layout.h"

#include <linux/input-event-codes.h>

namespace tavo::pad {

// Holds the tables that tie a pad's controls to what they do, and the lookups over them.
// gamepad_layout and gamepad_part_label both draw on gamepad_parts, so the default behaviour and
// its description come from one list. role_names links each role word to its axis role and, where
// there is one, its button role; kEventNames links the kernel's names to event codes. The lens
// functions reduce a role to a lens and a direction.
const std::vector<GamepadPart> &gamepad_parts()
{
    const auto axis = [](AxisRole role) { return AxisSetting{role, false, std::nullopt, 1.0, 100}; };
    // Built on the first call and kept, so the returned reference stays valid. The triggers appear
    // as axes and as buttons because pads report them either way, and both give the same zoom.
    static const std::vector<GamepadPart> parts = {
        {"left stick", nullptr, "pan and tilt, the speed following the deflection",
         {{ABS_X, axis(AxisRole::Pan)}, {ABS_Y, axis(AxisRole::Tilt)}}, {}},
        {"right trigger, left trigger", nullptr, "zoom in, zoom out",
         {{ABS_RZ, axis(AxisRole::ZoomIn)}, {ABS_Z, axis(AxisRole::ZoomOut)}},
         {{BTN_TR2, {ButtonRole::ZoomIn, 0}}, {BTN_TL2, {ButtonRole::ZoomOut, 0}}}},
        {"hat", nullptr, "focus near (left) and far (right); iris open (up) and close (down)",
         {{ABS_HAT0X, axis(AxisRole::Focus)}, {ABS_HAT0Y, axis(AxisRole::Iris)}}, {}},
        {nullptr, "A, B, X, Y on most pads", "recall presets 1, 2, 3, 4",
         {},
         {{BTN_SOUTH, {ButtonRole::Preset, 1}},
          {BTN_EAST, {ButtonRole::Preset, 2}},
          {BTN_NORTH, {ButtonRole::Preset, 3}},
          {BTN_WEST, {ButtonRole::Preset, 4}}}},
        {"left shoulder", nullptr, "held, a preset button saves its preset instead", {},
         {{BTN_TL, {ButtonRole::Save, 0}}}},
        {nullptr, nullptr, "the full stop", {}, {{BTN_START, {ButtonRole::Stop, 0}}}},
    };
    return parts;
}

// Flattens the parts into maps by code. Should two parts list the same code, the later one wins.
PadLayout gamepad_layout()
{
    PadLayout l;
    for (const GamepadPart &part : gamepad_parts()) {
        for (const auto &[code, setting] : part.axes)
            l.axes[code] = setting;
        for (const auto &[code, setting] : part.buttons)
            l.buttons[code] = setting;
    }
    return l;
}

// A part with both kinds of control reads "right trigger, left trigger (ABS_RZ, ABS_Z; or the
// buttons BTN_TR2, BTN_TL2)". A part without a name is called by its buttons, with also in
// brackets if it is set.
std::string gamepad_part_label(const GamepadPart &part)
{
    std::string axes, buttons;
    for (const auto &a : part.axes)
        axes += (axes.empty() ? "" : ", ") + axis_name(a.first);
    for (const auto &b : part.buttons)
        buttons += (buttons.empty() ? "" : ", ") + button_name(b.first);
    if (part.name == nullptr)
        return buttons + (part.also != nullptr ? std::string(" (") + part.also + ")" : "");
    const std::string codes = axes.empty() ? buttons : buttons.empty() ? axes : axes + "; or the buttons " + buttons;
    return std::string(part.name) + " (" + codes + ")";
}

// Preset, save, stop and camera have no row, as an axis cannot have them; button_role and
// button_role_word spell them out themselves. A two-way role has no button role and leaves that
// column empty.
const std::vector<RoleName> &role_names()
{
    static const std::vector<RoleName> names = {
        {"none", AxisRole::None, ButtonRole::None},
        {"pan", AxisRole::Pan, std::nullopt},
        {"tilt", AxisRole::Tilt, std::nullopt},
        {"zoom", AxisRole::Zoom, std::nullopt},
        {"focus", AxisRole::Focus, std::nullopt},
        {"iris", AxisRole::Iris, std::nullopt},
        {"zoom in", AxisRole::ZoomIn, ButtonRole::ZoomIn},
        {"zoom out", AxisRole::ZoomOut, ButtonRole::ZoomOut},
        {"focus near", AxisRole::FocusNear, ButtonRole::FocusNear},
        {"focus far", AxisRole::FocusFar, ButtonRole::FocusFar},
        {"iris open", AxisRole::IrisOpen, ButtonRole::IrisOpen},
        {"iris close", AxisRole::IrisClose, ButtonRole::IrisClose},
    };
    return names;
}

// Each AxisRole has exactly one row, so the first match is the only one.
std::string axis_role_word(AxisRole role)
{
    for (const RoleName &n : role_names())
        if (n.axis == role)
            return n.word;
    return "none";
}

// Writes the words that button_role reads: {Preset, 11} gives "preset 11".
std::string button_role_word(const ButtonSetting &button)
{
    switch (button.role) {
    case ButtonRole::Preset: return "preset " + std::to_string(button.number);
    case ButtonRole::Save: return "save";
    case ButtonRole::Stop: return "stop";
    case ButtonRole::Camera: return "camera " + std::to_string(button.number);
    default: break;
    }
    // An empty optional equals no role, so the two-way rows are passed over.
    for (const RoleName &n : role_names())
        if (n.button == button.role)
            return n.word;
    return "none";
}

// A way of 0 marks a role that is not one-way, and the lens beside it is then a filler. Test way
// before using lens, as is_one_way does.
LensWay lens_way(AxisRole role)
{
    switch (role) {
    case AxisRole::ZoomIn: return {Lens::Zoom, 1};
    case AxisRole::ZoomOut: return {Lens::Zoom, -1};
    case AxisRole::FocusNear: return {Lens::Focus, 1};
    case AxisRole::FocusFar: return {Lens::Focus, -1};
    case AxisRole::IrisOpen: return {Lens::Iris, 1};
    case AxisRole::IrisClose: return {Lens::Iris, -1};
    default: return {Lens::Zoom, 0};
    }
}

// Goes through the shared row to the axis role, so directions are set in one switch only:
// ButtonRole::FocusFar finds "focus far", then AxisRole::FocusFar, and gives {Focus, -1}.
LensWay lens_way(ButtonRole role)
{
    for (const RoleName &n : role_names())
        if (n.button == role)
            return lens_way(n.axis);
    return {Lens::Zoom, 0};
}

std::optional<Lens> two_way_lens(AxisRole role)
{
    switch (role) {
    case AxisRole::Zoom: return Lens::Zoom;
    case AxisRole::Focus: return Lens::Focus;
    case AxisRole::Iris: return Lens::Iris;
    default: return std::nullopt;
    }
}

bool is_one_way(AxisRole role) { return lens_way(role).way != 0; }

namespace {

enum class EventKind { ABS, KEY };
// Axis and button codes are numbered separately, so a code means something only together with its
// kind. Aliases are rows with the same kind and code; code_of accepts any of them, while name_of
// looks for the one marked shown.
struct EventName {
    const char *name;
    EventKind kind;
    uint16_t code;
    bool shown; // the name the code is shown by
};
constexpr EventName kEventNames[] = {
#include "event_names.inc"
};

std::optional<uint16_t> code_of(EventKind kind, const std::string &name)
{
    for (const EventName &e : kEventNames)
        if (e.kind == kind && name == e.name)
            return e.code;
    return std::nullopt;
}

std::string name_of(EventKind kind, uint16_t code)
{
    for (const EventName &e : kEventNames)
        if (e.kind == kind && e.code == code && e.shown)
            return e.name;
    // A code without a shown name still gets a text, such as "code 700".
    return "code " + std::to_string(code);
}

} // namespace

// read_named in map_file.cpp takes axis_code and button_code as function pointers, so their
// signatures must stay alike.
std::optional<uint16_t> axis_code(const std::string &name) { return code_of(EventKind::ABS, name); }

std::optional<uint16_t> button_code(const std::string &name) { return code_of(EventKind::KEY, name); }

std::string axis_name(uint16_t code) { return name_of(EventKind::ABS, code); }

std::string button_name(uint16_t code) { return name_of(EventKind::KEY, code); }

} // namespace tavo::pad
