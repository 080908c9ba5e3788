// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/toml_reading.h"

#include "ptz/input/numbers.h"

namespace tavo::toml_reading {

std::string join(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

// A refusal that names where: "line 7: pad[1].axis.ABS_X.max: ...".
Refusal at(const toml::source_region &where, const std::string &key, const std::string &why)
{
    return Refusal{Refused::Malformed, "line " + std::to_string(where.begin.line) + ": " + key + ": " + why};
}

// Every key of a table must be one of known.
Checked only_keys(const toml::table &table, const std::string &path, const std::vector<std::string> &known,
                  const std::string &what)
{
    for (const auto &[key, node] : table) {
        bool ok = false;
        for (const std::string &k : known)
            ok = ok || key.str() == k;
        if (!ok)
            return at(key.source(), (path.empty() ? "" : path + ".") + std::string(key.str()),
                      "unknown key; the keys of " + what + " are " + join(known));
    }
    return Done{};
}

Expected<std::string> text_of(const toml::node &node, const std::string &key)
{
    if (const auto *s = node.as_string())
        return s->get();
    return at(node.source(), key, "must be a string in quotes");
}

Expected<int64_t> integer_in(const toml::node &node, const std::string &key, int64_t lo, int64_t hi)
{
    if (!node.is_integer())
        return at(node.source(), key,
                  "must be a whole number, " + std::to_string(lo) + ".." + std::to_string(hi));
    const auto checked = parse_integer(std::to_string(node.value<int64_t>().value_or(0)), lo, hi);
    if (!checked)
        return at(node.source(), key, checked.refusal().text);
    return *checked;
}

namespace {

// toml++ 3.3 (Debian 12's) reaches __builtin_unreachable when it asks
// whether a character of U+00A1..U+049A is whitespace, which it does where
// such a character lies outside a string and a comment. So the file is
// first read with every byte outside ASCII as '@', which TOML takes in
// strings and comments alone: only a file that passes is read as it is,
// and in it each such character lies in a string or a comment.
Checked outside_ascii_only_in_strings(const std::string &text)
{
    std::string ascii = text;
    std::vector<bool> lines_with{false}; // by line, from 1
    for (char &c : ascii) {
        if (c == '\n')
            lines_with.push_back(false);
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = '@';
            lines_with.back() = true;
        }
    }
    if (ascii == text)
        return Done{};
    const toml::parse_result parsed = toml::parse(std::string_view(ascii));
    if (parsed)
        return Done{};
    const auto line = static_cast<size_t>(parsed.error().source().begin.line);
    if (line >= 1 && line <= lines_with.size() && lines_with[line - 1])
        return Refusal{Refused::Malformed, "line " + std::to_string(line) +
                                               ": a character outside ASCII where only strings and comments may hold one"};
    return at(parsed.error().source(), "TOML", std::string(parsed.error().description()));
}

} // namespace

Expected<toml::table> parse_toml(const std::string &text, size_t limit)
{
    if (text.size() > limit)
        return Refusal{Refused::Malformed, "longer than " + std::to_string(limit) + " bytes"};
    if (auto ascii = outside_ascii_only_in_strings(text); !ascii)
        return ascii.refusal();
    toml::parse_result parsed = toml::parse(std::string_view(text));
    if (!parsed)
        return at(parsed.error().source(), "TOML", std::string(parsed.error().description()));
    return std::move(parsed).table();
}

} // namespace tavo::toml_reading
