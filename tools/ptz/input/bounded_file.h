// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A file a person hands the tool (a map file, a site file, a token), read
// whole before anything is acquired, and never more of it than a person
// writes.
#pragma once

#include <cstddef>
#include <string>

#include "support/refusal.h"

namespace tavo {

// The regular file at path, if it holds at most limit bytes. A refusal
// (Unusable) naming the path when it cannot be opened or read, is not a
// regular file (a FIFO would hold the tool up, a device never end), or is
// longer.
Expected<std::string> read_bounded_file(const std::string &path, size_t limit);

} // namespace tavo
