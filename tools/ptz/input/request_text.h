// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What the help and the manual say of the requests, made from the request
// table.
#pragma once

#include <string>

namespace tavo {

// The requests this tool takes and what each calls, for --help.
std::string request_help();
// The bits the raw requests take, from the table's one-bit forms, a line
// for each raw request: "move-bits: left 0x1, right 0x2, ...".
std::string bit_legend();
// The manual's list of requests, in Markdown, and the bit legend.
std::string request_manual();

} // namespace tavo
