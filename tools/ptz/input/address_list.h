// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Bus addresses as a technician lists them: "1,2,5-8".
#pragma once

#include <string>
#include <vector>

#include "support/refusal.h"

namespace tavo {

// Addresses and ranges separated by commas, each read as --address reads
// one (decimal: "010" is 10; within 1..128), none listed twice. Sorted. A
// refusal with a one-line reason otherwise.
Expected<std::vector<int>> parse_address_list(const std::string &text);

// A sorted list written back: {1, 2, 5, 6, 7, 8} is "1,2,5-8", a range for
// three or more in a row.
std::string format_address_list(const std::vector<int> &sorted);

} // namespace tavo
