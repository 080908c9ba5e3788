// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A call as --json writes it, one object: what a panel acknowledges a press
// with is the same record.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ptz/base/module_calls.h"

namespace tavo {

// port and line (the line's settings) are written for the binding call alone.
nlohmann::ordered_json call_json(const CallRecord &call, const std::string &port, const std::string &line);

} // namespace tavo
