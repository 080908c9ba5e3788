// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/panel_messages.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavo {
namespace {

using Json = nlohmann::json;

// Turns the text of one panel message into a checked PanelMessage, or into a Malformed refusal
// that says why. read_panel_message works from the outside in: size, JSON object, op, key names,
// id, then the fields of that op. The row of kOps found for the op steers both the key check and
// the field reading. The lens words come from the request table, so the panel and the typed
// requests share one vocabulary. No state is kept between messages.
Refusal bad(const std::string &why) { return Refusal{Refused::Malformed, why}; }

// The word the page sends for a lens drive ("zoom-in").
std::string lens_word(LensDrive drive)
{
    for (const RequestForm &f : request_forms())
        if (f.kind == RequestKind::Lens && f.lens == drive)
            return std::string(f.verb) + "-" + f.word;
    // Not reached for a LensDrive enumerator: requests.cpp asserts at compile time that each has a
    // row.
    return "";
}

struct OpName {
    const char *word;
    PanelMessage::Op op;
    const char *key; // the one key it takes besides op and id, or nullptr
};
// hold takes two keys, so its key is nullptr and only_keys and read_fields handle pan and tilt by
// name.
constexpr OpName kOps[] = {
    {"hold", PanelMessage::Op::Hold, nullptr},          {"lens", PanelMessage::Op::Lens, "drive"},
    {"release", PanelMessage::Op::Release, nullptr},    {"stop", PanelMessage::Op::Stop, nullptr},
    {"preset-go", PanelMessage::Op::PresetGo, "preset"}, {"preset-save", PanelMessage::Op::PresetSave, "preset"},
    {"camera", PanelMessage::Op::Camera, "camera"},     {"take", PanelMessage::Op::Take, nullptr},
};

std::string op_words()
{
    std::string out;
    for (const OpName &o : kOps)
        out += (out.empty() ? "" : ", ") + std::string(o.word);
    return out;
}

Expected<double> axis(const Json &o, const char *key)
{
    const auto it = o.find(key);
    // The type test comes first because get<double> throws on a value that is not a number. Both
    // ends are allowed: -1 and 1 pass, 1.01 is refused.
    if (it == o.end() || !it->is_number() || !std::isfinite(it->get<double>()) || std::fabs(it->get<double>()) > 1)
        return bad(std::string(key) + " must be a number, -1..1");
    return it->get<double>();
}

Expected<LensDrive> lens_drive(const Json &value)
{
    // A value that is not a string matches no row and falls through to the refusal that lists the
    // drives.
    for (const RequestForm &f : request_forms())
        if (f.kind == RequestKind::Lens && value.is_string() && value.get<std::string>() == lens_word(f.lens))
            return f.lens;
    std::string drives;
    for (const RequestForm &f : request_forms())
        if (f.kind == RequestKind::Lens)
            drives += (drives.empty() ? "" : ", ") + lens_word(f.lens);
    return bad("drive must be one of " + drives);
}

// A name or a whole number, kept as text for the site to read.
Expected<std::string> target_of(const Json &value, const char *key)
{
    if (value.is_string() && !value.get<std::string>().empty())
        return value.get<std::string>();
    // The number 3 becomes "3", the same target as the string "3". 3.0 is a float to the JSON
    // library and is refused.
    if (value.is_number_integer())
        return value.dump();
    return bad(std::string(key) + " must be a name or a whole number");
}

Expected<Done> only_keys(const Json &o, const OpName &op)
{
    for (const auto &[key, value] : o.items()) {
        // {"op":"stop","pan":0} is refused here, since pan and tilt belong to hold alone.
        const bool known = key == "op" || key == "id" || (op.key != nullptr && key == op.key) ||
                           (op.op == PanelMessage::Op::Hold && (key == "pan" || key == "tilt"));
        if (!known)
            return bad("\"" + key + "\" is no key of " + op.word);
    }
    return Done{};
}

Expected<Done> read_fields(const Json &o, const OpName &op, PanelMessage &m)
{
    if (op.op == PanelMessage::Op::Hold) {
        // Both axes are required, as a missing key fails in axis. When both are wrong the refusal
        // names pan.
        const auto pan = axis(o, "pan"), tilt = axis(o, "tilt");
        if (!pan || !tilt)
            return !pan ? pan.refusal() : tilt.refusal();
        m.pan = *pan;
        m.tilt = *tilt;
        return Done{};
    }
    if (op.key == nullptr)
        return Done{};
    const auto it = o.find(op.key);
    if (it == o.end())
        return bad(std::string(op.word) + " needs " + op.key);
    if (op.op == PanelMessage::Op::Lens) {
        const auto d = lens_drive(*it);
        if (!d)
            return d.refusal();
        m.lens = *d;
        return Done{};
    }
    const auto t = target_of(*it, op.key);
    if (!t)
        return t.refusal();
    m.target = *t;
    return Done{};
}

} // namespace

Expected<PanelMessage> read_panel_message(const std::string &text)
{
    if (text.size() > kLongestPanelMessage)
        return bad("longer than " + std::to_string(kLongestPanelMessage) + " bytes");
    // The false turns exceptions off: a syntax error comes back as a discarded value, tested next.
    const Json o = Json::parse(text, nullptr, false);
    if (o.is_discarded() || !o.is_object())
        return bad("not a JSON object");
    const auto op_key = o.find("op");
    if (op_key == o.end() || !op_key->is_string())
        return bad("op must be one of " + op_words());
    const std::string word = op_key->get<std::string>();
    const OpName *op = nullptr;
    for (const OpName &candidate : kOps)
        if (word == candidate.word)
            op = &candidate;
    if (op == nullptr)
        return bad("op must be one of " + op_words());
    // Runs before read_fields, so that a misspelt key is named itself instead of being reported as
    // a missing one.
    if (auto ok = only_keys(o, *op); !ok)
        return ok.refusal();
    PanelMessage m;
    m.op = op->op;
    m.word = op->word;
    if (const auto id = o.find("id"); id != o.end()) {
        // The library holds non-negative integers as unsigned 64-bit. 9223372036854775808 is one
        // above INT64_MAX and would not fit the int64_t, so it is refused; negative ids pass.
        if (!id->is_number_integer() || (id->is_number_unsigned() && id->get<uint64_t>() > INT64_MAX))
            return bad("id must be a whole number");
        m.id = id->get<int64_t>();
    }
    if (auto ok = read_fields(o, *op, m); !ok)
        return ok.refusal();
    return m;
}

} // namespace tavo
