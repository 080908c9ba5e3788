// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What each axis and button of a pad does: the kernel's gamepad layout by
// default, or what a map file says (map_file.h). Plain data; the mapper
// (pad_mapper.h) reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::pad {

// The three lens functions, in the order of their control pairs.
enum class Lens { Zoom, Focus, Iris };
inline constexpr int kLensCount = 3;

// What an axis drives. A two-way role (pan, tilt, zoom, focus, iris) reads
// the axis from its centre: below centre is left, up, zoom in, focus near,
// iris open; above it the other way. A one-way role (a trigger: zoom in,
// zoom out...) reads it from its minimum, where it rests.
enum class AxisRole { None, Pan, Tilt, Zoom, Focus, Iris, ZoomIn, ZoomOut, FocusNear, FocusFar, IrisOpen, IrisClose };

struct AxisSetting {
    AxisRole role = AxisRole::None;
    bool invert = false;
    // A fraction of the axis's travel from rest: 0..0.95. Unset: the
    // device's flat (its advice) or 0.1, whichever is larger, at most 0.5.
    std::optional<double> dead_zone;
    // The speed past the dead zone is travel^curve (1 straight, 2 gentler
    // near rest), times max (1..100) for pan and tilt.
    double curve = 1.0;
    int max = 100;
};

enum class ButtonRole { None, Preset, Save, Stop, Camera, ZoomIn, ZoomOut, FocusNear, FocusFar, IrisOpen, IrisClose };

struct ButtonSetting {
    ButtonRole role = ButtonRole::None;
    // Preset: the preset, recalled on a press, saved with a Save button
    // held. Camera: the camera the pad drives from that press on.
    int number = 0;
};

struct PadLayout {
    std::map<uint16_t, AxisSetting> axes;      // by ABS_ code
    std::map<uint16_t, ButtonSetting> buttons; // by BTN_ or KEY_ code
};

// The layout a pad gets without a map file, for the kernel's gamepad
// layout (Documentation/input/gamepad.rst), as its parts: each names the
// controls a person knows and says what they do. Everything else does
// nothing.
struct GamepadPart {
    const char *name; // "left stick"; nullptr: the part is known by its buttons' names
    const char *also; // said after the names ("A, B, X, Y on most pads"), or nullptr
    const char *does;
    std::vector<std::pair<uint16_t, AxisSetting>> axes;
    std::vector<std::pair<uint16_t, ButtonSetting>> buttons;
};
const std::vector<GamepadPart> &gamepad_parts();
PadLayout gamepad_layout();
// A part as the help and the manual name it: "left stick (ABS_X, ABS_Y)".
std::string gamepad_part_label(const GamepadPart &part);

// The words a map file and the help use for the roles.
struct RoleName {
    const char *word;
    AxisRole axis;
    std::optional<ButtonRole> button; // a role a button can have too
};
const std::vector<RoleName> &role_names();
std::string axis_role_word(AxisRole role);
std::string button_role_word(const ButtonSetting &button);

// The lens function and way (+1 zoom in, focus near, iris open; -1 the
// other) of a one-way role; Lens::Zoom with 0 for the rest.
struct LensWay {
    Lens lens;
    int way;
};
LensWay lens_way(AxisRole role);
LensWay lens_way(ButtonRole role);
// A two-way lens role's function; nullopt for pan, tilt and one-way roles.
std::optional<Lens> two_way_lens(AxisRole role);
bool is_one_way(AxisRole role);

// Event codes by the kernel's names ("ABS_X", "BTN_SOUTH", its alias
// "BTN_A"), both ways, from linux/input-event-codes.h; a code is shown by
// the first name the header gives it. nullopt for a name of another type
// or none at all.
std::optional<uint16_t> axis_code(const std::string &name);
std::optional<uint16_t> button_code(const std::string &name);
std::string axis_name(uint16_t code);
std::string button_name(uint16_t code);

} // namespace tavo::pad
