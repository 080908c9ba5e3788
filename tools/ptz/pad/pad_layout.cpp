/*
 * Builds the default table from event codes to roles and translates roles and codes to and from
 * words. One list, role_names(), supplies the shared role words and also pairs each one-way button
 * role with the axis role of the same word, so lens_way() for a button is answered by the version
 * for an axis. Preset, save, stop and camera stand outside that list and get their words in
 * button_role_word(). Code names are looked up in libevdev, with the event type fixed by the
 * public wrappers at the end.
 */
#include "ptz/pad/pad_layout.h"

#include <linux/input-event-codes.h>

#include <libevdev/libevdev.h>

namespace tavo::pad {

PadLayout gamepad_layout()
{
    PadLayout l;
    l.axes[ABS_X] = {AxisRole::Pan, false, std::nullopt, 1.0, 100};
    l.axes[ABS_Y] = {AxisRole::Tilt, false, std::nullopt, 1.0, 100};
    // A trigger may report as an axis, as a button or as both. Both at once still ask for one
    // zoom, since the mapper only marks a lens way as asked and adds nothing up.
    l.axes[ABS_RZ] = {AxisRole::ZoomIn, false, std::nullopt, 1.0, 100};
    l.axes[ABS_Z] = {AxisRole::ZoomOut, false, std::nullopt, 1.0, 100};
    l.axes[ABS_HAT0X] = {AxisRole::Focus, false, std::nullopt, 1.0, 100};
    l.axes[ABS_HAT0Y] = {AxisRole::Iris, false, std::nullopt, 1.0, 100};
    l.buttons[BTN_TR2] = {ButtonRole::ZoomIn, 0};
    l.buttons[BTN_TL2] = {ButtonRole::ZoomOut, 0};
    l.buttons[BTN_SOUTH] = {ButtonRole::Preset, 1};
    l.buttons[BTN_EAST] = {ButtonRole::Preset, 2};
    l.buttons[BTN_NORTH] = {ButtonRole::Preset, 3};
    l.buttons[BTN_WEST] = {ButtonRole::Preset, 4};
    l.buttons[BTN_TL] = {ButtonRole::Save, 0};
    l.buttons[BTN_START] = {ButtonRole::Stop, 0};
    return l;
}

const std::vector<RoleName> &role_names()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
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

std::string axis_role_word(AxisRole role)
{
    for (const RoleName &n : role_names())
        if (n.axis == role)
            return n.word;
    return "none";
}

std::string button_role_word(const ButtonSetting &button)
{
    switch (button.role) {
    case ButtonRole::Preset: return "preset " + std::to_string(button.number);
    case ButtonRole::Save: return "save";
    case ButtonRole::Stop: return "stop";
    case ButtonRole::Camera: return "camera " + std::to_string(button.number);
    default: break;
    }
    // An empty button field never equals a role, so words that only an axis can have are passed
    // over.
    for (const RoleName &n : role_names())
        if (n.button == button.role)
            return n.word;
    return "none";
}

LensWay lens_way(AxisRole role)
{
    switch (role) {
    case AxisRole::ZoomIn: return {Lens::Zoom, 1};
    case AxisRole::ZoomOut: return {Lens::Zoom, -1};
    case AxisRole::FocusNear: return {Lens::Focus, 1};
    case AxisRole::FocusFar: return {Lens::Focus, -1};
    case AxisRole::IrisOpen: return {Lens::Iris, 1};
    case AxisRole::IrisClose: return {Lens::Iris, -1};
    // Way 0 is what is_one_way() and the mapper test; the Zoom beside it carries no meaning.
    default: return {Lens::Zoom, 0};
    }
}

// Goes through the shared word: FocusFar finds "focus far", whose axis role gives Focus and -1.
// Preset, Save, Stop and Camera match no entry and None matches "none", so these all end with way
// 0.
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

std::optional<uint16_t> code_of(unsigned type, const std::string &name)
{
    const int code = libevdev_event_code_from_name_n(type, name.data(), name.size());
    // Tested before the cast, which would turn libevdev's -1 for an unknown name into the code
    // 65535.
    if (code < 0)
        return std::nullopt;
    return static_cast<uint16_t>(code);
}

std::string name_of(unsigned type, uint16_t code)
{
    const char *name = libevdev_event_code_get_name(type, code);
    // A code without a name still gets a readable text, such as "code 700".
    return name != nullptr ? name : "code " + std::to_string(code);
}

} // namespace

std::optional<uint16_t> axis_code(const std::string &name) { return code_of(EV_ABS, name); }

std::optional<uint16_t> button_code(const std::string &name) { return code_of(EV_KEY, name); }

std::string axis_name(uint16_t code) { return name_of(EV_ABS, code); }

std::string button_name(uint16_t code) { return name_of(EV_KEY, code); }

} // namespace tavo::pad
