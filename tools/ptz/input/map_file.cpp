// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/map_file.h"

#include <cmath>
#include <cstdio>

#include "ptz/input/toml_reading.h"
#include "ptz/input/bounded_file.h"
#include "ptz/input/numbers.h"
#include "support/host_ranges.h"

namespace tavo::pad {
namespace {

using namespace toml_reading;

// Turns the TOML text of a map file into a PadMap, checking keys and values on the way.
// load_pad_map reads the file and hands its text to read_pad_map, which calls read_pad for each
// [[pad]] table. read_pad settles on a starting layout, then read_named walks the axis and button
// tables and passes each entry to read_axis or button_role, whose results are laid over that
// layout. The first refusal ends the reading, and no partly read map is returned.
std::string decimal(double v)
{
    char buf[32];
    (void)std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The range is checked by parse_decimal, so a number in the file is refused in the same words as
// one typed as an option. nan and inf are handed over as those words, which parse_decimal refuses
// as not a number; a value that cannot be had as a double becomes NAN and goes the same way.
Expected<double> number_in(const toml::node &node, const std::string &key, double lo, double hi)
{
    if (!node.is_number())
        return at(node.source(), key, "must be a number, " + decimal(lo) + ".." + decimal(hi));
    const double v = node.value<double>().value_or(NAN);
    // A value TOML has and a decimal does not is named as the file spells it.
    const char *not_finite = std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    const auto checked = parse_decimal(std::isfinite(v) ? decimal(v) : not_finite, lo, hi);
    if (!checked)
        return at(node.source(), key, checked.refusal().text);
    return v;
}

// Builds the list of allowed words that a refusal ends with. Most come from role_names, so a row
// added there shows up here without further work. The preset, save, stop and camera forms have no
// row in that table and are written out by hand, for buttons only.
std::vector<std::string> role_words(bool for_button)
{
    std::vector<std::string> out;
    if (for_button)
        out = {"\"preset N\" (N " + std::to_string(kPresetLow) + ".." + std::to_string(kPresetHigh) + ")", "\"save\"",
               "\"stop\"", "\"camera N\" (N " + std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh) + ")"};
    for (const RoleName &n : role_names())
        if (!for_button || n.button)
            out.push_back("\"" + std::string(n.word) + "\"");
    return out;
}

Expected<AxisRole> axis_role(const toml::node &node, const std::string &key)
{
    const auto word = text_of(node, key);
    if (!word)
        return word.refusal();
    // The match is exact, so "Pan" with a capital is refused.
    for (const RoleName &n : role_names())
        if (*word == n.word)
            return n.axis;
    return at(node.source(), key, "\"" + *word + "\" is no role; an axis may be " + join(role_words(false)));
}

// Tries the two forms that carry a number first, then the fixed words, then the roles a button
// shares with an axis. Each refusal ends with the full list of what a button may be.
Expected<ButtonSetting> button_role(const toml::node &node, const std::string &key)
{
    const auto word = text_of(node, key);
    if (!word)
        return word.refusal();
    const std::string allowed = "; a button may be " + join(role_words(true));
    // "preset " and "camera " are both seven characters long, so substr(7) leaves the number:
    // "preset 11" gives "11" and then {Preset, 11}. A bare "preset" has no space to match and ends
    // up as no role.
    if (word->rfind("preset ", 0) == 0) {
        const auto n = parse_integer(word->substr(7), kPresetLow, kPresetHigh);
        if (!n)
            return at(node.source(), key, "\"" + *word + "\": " + n.refusal().text + allowed);
        return ButtonSetting{ButtonRole::Preset, static_cast<int>(*n)};
    }
    if (word->rfind("camera ", 0) == 0) {
        const auto n = parse_address(word->substr(7));
        if (!n)
            return at(node.source(), key, "\"" + *word + "\": " + n.refusal().text + allowed);
        return ButtonSetting{ButtonRole::Camera, *n};
    }
    if (*word == "save")
        return ButtonSetting{ButtonRole::Save, 0};
    if (*word == "stop")
        return ButtonSetting{ButtonRole::Stop, 0};
    for (const RoleName &n : role_names())
        if (n.button && *word == n.word)
            return ButtonSetting{*n.button, 0};
    return at(node.source(), key, "\"" + *word + "\" is no role" + allowed);
}

// Changes only the settings the table names; the rest keep what axis held on entry. With the
// default layout, a table for ABS_Y that holds just invert = true still tilts. A refusal can leave
// axis half changed, and read_pad then drops the whole pad.
Checked read_axis(const toml::node &node, const std::string &path, AxisSetting &axis)
{
    const toml::table *t = node.as_table();
    if (t == nullptr)
        return at(node.source(), path, "must be a table of role, invert, dead_zone, curve, max");
    if (auto ok = only_keys(*t, path, {"role", "invert", "dead_zone", "curve", "max"}, "an axis"); !ok)
        return ok;
    if (const toml::node *n = t->get("role")) {
        const auto role = axis_role(*n, path + ".role");
        if (!role)
            return role.refusal();
        axis.role = *role;
    }
    if (const toml::node *n = t->get("invert")) {
        if (!n->is_boolean())
            return at(n->source(), path + ".invert", "must be true or false");
        axis.invert = n->value<bool>().value_or(false);
    }
    if (const toml::node *n = t->get("dead_zone")) {
        const auto v = number_in(*n, path + ".dead_zone", 0, 0.95);
        if (!v)
            return v.refusal();
        axis.dead_zone = *v;
    }
    if (const toml::node *n = t->get("curve")) {
        const auto v = number_in(*n, path + ".curve", 0.25, 4);
        if (!v)
            return v.refusal();
        axis.curve = *v;
    }
    if (const toml::node *n = t->get("max")) {
        const auto v = integer_in(*n, path + ".max", 1, kSpeedHigh);
        if (!v)
            return v.refusal();
        axis.max = static_cast<int>(*v);
    }
    return Done{};
}

// The axis or button tables of a pad, each by its kernel name.
template <typename Read>
Checked read_named(const toml::node &node, const std::string &path, const char *prefix_hint,
                   std::optional<uint16_t> (*code_of)(const std::string &), Read read)
{
    const toml::table *t = node.as_table();
    if (t == nullptr)
        return at(node.source(), path, std::string("must be a table keyed by ") + prefix_hint + " names");
    for (const auto &[key, value] : *t) {
        const std::string name(key.str());
        std::string key_path = path;
        key_path += "." + name;
        // code_of searches one kind of event only, so a button name under the axis table is
        // refused as unknown instead of being taken for an axis with the same number.
        const auto code = code_of(name);
        if (!code)
            return at(key.source(), key_path,
                      "unknown name; the kernel's " + std::string(prefix_hint) +
                          " names (linux/input-event-codes.h; pad --list shows a device's)");
        if (auto ok = read(*code, value, key_path); !ok)
            return ok;
    }
    return Done{};
}

// path is the prefix that refusals use to name a key, as in "pad[2].axis.ABS_Y.role".
Expected<PadEntry> read_pad(const toml::table &t, const std::string &path)
{
    PadEntry pad;
    pad.line = static_cast<int>(t.source().begin.line);
    if (auto ok = only_keys(t, path, {"name", "phys", "uniq", "path", "address", "layout", "axis", "button"}, "a pad");
        !ok)
        return ok.refusal();
    // The four fields differ only in key and target, so one loop serves them. A key left out
    // leaves its string empty, which DeviceMatch counts as not given.
    for (const auto &[field, target] : {std::pair{"name", &pad.match.name}, std::pair{"phys", &pad.match.phys},
                                         std::pair{"uniq", &pad.match.uniq}, std::pair{"path", &pad.match.path}}) {
        if (const toml::node *n = t.get(field)) {
            const auto s = text_of(*n, path + "." + field);
            if (!s)
                return s.refusal();
            *target = *s;
        }
    }
    if (const toml::node *n = t.get("address")) {
        const auto v = integer_in(*n, path + ".address", kAddressLow, kAddressHigh);
        if (!v)
            return v.refusal();
        pad.address = static_cast<int>(*v);
    }
    // The layout has to be settled before the axis and button tables are read, as they overlay it.
    // Choosing it afterwards would wipe out what they had set.
    pad.layout = gamepad_layout();
    if (const toml::node *n = t.get("layout")) {
        const auto s = text_of(*n, path + ".layout");
        if (!s)
            return s.refusal();
        if (*s == "none")
            pad.layout = PadLayout{};
        else if (*s != "gamepad")
            return at(n->source(), path + ".layout", "\"" + *s + "\" is no layout; it may be \"gamepad\" or \"none\"");
    }
    if (const toml::node *n = t.get("axis")) {
        auto ok = read_named(*n, path + ".axis", "ABS_", axis_code,
                             [&](uint16_t code, const toml::node &v, const std::string &key) {
                                 // operator[] yields the layout's own setting where the code has
                                 // one and a fresh AxisSetting where it has none. ABS_RX is not in
                                 // the default layout, so a table for it without a role stays at
                                 // AxisRole::None.
                                 return read_axis(v, key, pad.layout.axes[code]);
                             });
        if (!ok)
            return ok.refusal();
    }
    if (const toml::node *n = t.get("button")) {
        auto ok = read_named(*n, path + ".button", "BTN_ or KEY_", button_code,
                             [&](uint16_t code, const toml::node &v, const std::string &key) -> Checked {
                                 const auto b = button_role(v, key);
                                 if (!b)
                                     return b.refusal();
                                 // A button is replaced whole, unlike an axis, because button_role
                                 // returns both of its fields.
                                 pad.layout.buttons[code] = *b;
                                 return Done{};
                             });
        if (!ok)
            return ok.refusal();
    }
    return pad;
}

} // namespace

Expected<PadMap> read_pad_map(const std::string &text)
{
    const auto parsed = parse_toml(text, kMapFileLimit);
    if (!parsed)
        return parsed.refusal();
    const toml::table &top = *parsed;
    if (auto ok = only_keys(top, "", {"pad"}, "the file"); !ok)
        return ok.refusal();
    const toml::array *pads = top.get_as<toml::array>("pad");
    // get_as gives null when pad is absent or is no array, so a single-bracket [pad] is refused
    // too.
    if (pads == nullptr || !pads->is_array_of_tables() || pads->empty()) {
        const toml::node *named = top.get("pad");
        const int line = named != nullptr ? static_cast<int>(named->source().begin.line) : 1;
        return Refusal{Refused::Malformed, "line " + std::to_string(line) +
                                               ": pad: the file needs one [[pad]] table or more, one for each pad"};
    }
    PadMap map;
    for (size_t i = 0; i < pads->size(); ++i) {
        // The check above has shown that the elements are tables, so as_table is not null here.
        // Refusals count pads from one: the first is "pad[1]".
        const auto pad = read_pad(*pads->get(i)->as_table(), "pad[" + std::to_string(i + 1) + "]");
        if (!pad)
            return pad.refusal();
        map.pads.push_back(*pad);
    }
    return map;
}

// The same limit bounds the bytes read here and the text given to the parser, which also covers
// callers that pass text straight to read_pad_map.
Expected<PadMap> load_pad_map(const std::string &path)
{
    return load_bounded_file(path, kMapFileLimit, read_pad_map);
}

} // namespace tavo::pad
