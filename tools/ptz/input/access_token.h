// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The access token a server of the tool asks for beyond loopback, given in a
// file (--token-file) so that it is never on a command line, where every
// user of the machine can read it.
#pragma once

#include <cstddef>
#include <string>

#include "support/refusal.h"

namespace tavo {

inline constexpr size_t kShortestToken = 16, kLongestToken = 256;

// The token in text: its first line, without surrounding blanks; 16..256
// printable ASCII characters, no space, nothing a URL would need to escape.
Expected<std::string> read_token(const std::string &text);
// The file at path; a refusal names the path, never the token.
Expected<std::string> load_token(const std::string &path);

} // namespace tavo
