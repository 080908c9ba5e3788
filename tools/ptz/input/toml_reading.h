// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the tool's TOML readers (the pad's map file, the site file) share:
// the parse, bounded and checked for what toml++ cannot take, and refusals
// that name the line and the key ("line 7: camera.mast.address: ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Header-only, without exceptions (a refusal is a value here too) and
// without the writers, which the tool has no use for. Every source that
// includes toml++ does so through this header, so that all agree.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "support/refusal.h"

namespace tavo::toml_reading {

using Checked = Expected<Done>;

// A refusal that names where: "line 7: pad[1].axis.ABS_X.max: ...".
Refusal at(const toml::source_region &where, const std::string &key, const std::string &why);
std::string join(const std::vector<std::string> &words);

// Every key of table must be one of known; what names the table in the refusal.
Checked only_keys(const toml::table &table, const std::string &path, const std::vector<std::string> &known,
                  const std::string &what);
Expected<std::string> text_of(const toml::node &node, const std::string &key);
Expected<int64_t> integer_in(const toml::node &node, const std::string &key, int64_t lo, int64_t hi);

// The text of a file, at most limit bytes, as a TOML table.
Expected<toml::table> parse_toml(const std::string &text, size_t limit);

} // namespace tavo::toml_reading
