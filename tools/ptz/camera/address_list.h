// Bus addresses as a technician lists them: "1,2,5-8".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavo {

constexpr int kAddressLow = 1, kAddressHigh = 128;

// Addresses and ranges separated by commas, each decimal (leading zeros
// mean nothing: "010" is 10) and within 1..128, none listed twice. Sorted.
// nullopt with a one-line reason otherwise.
std::optional<std::vector<int>> parse_address_list(const std::string &text, std::string &error);

// A sorted list written back: {1, 2, 5, 6, 7, 8} is "1,2,5-8", a range for
// three or more in a row.
std::string format_address_list(const std::vector<int> &sorted);

} // namespace tavo
