// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What people type as numbers: integers, decimals, camera addresses and
// durations, one reading for every option, request and list, each refusal
// naming the text and the rule ("x is not a number", "08 is not in 0..6").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "support/host_ranges.h"
#include "support/refusal.h"

namespace tavo {

// Numbers, one reading for every option and request: decimal, where a
// leading zero changes nothing ("010" is ten, "09" nine), and 0x hex only
// where a request documents it (move-bits, control-bits). A refusal names
// the text: "x is not a number", "08 is not in 0..6".
enum class Radix { Decimal, DecimalOrHex };
Expected<int64_t> parse_integer(const std::string &text, int64_t lo, int64_t hi, Radix radix = Radix::Decimal);
// A decimal with an optional fraction ("0.25"); no exponent, nan or inf.
Expected<double> parse_decimal(const std::string &text, double lo, double hi);

// A camera address the tool can reach: 1..128, decimal ("address 0 is not
// in 1..128").
Expected<int32_t> parse_address(const std::string &text);

// A duration for "--for", "wait" and the joystick's release times: a
// decimal number of milliseconds, or with the unit ms or s ("500", "500ms",
// "1.5s"), rounded to the nearest millisecond; from lo up to hi.
Expected<std::chrono::milliseconds> parse_duration(const std::string &text,
                                                   std::chrono::milliseconds lo = std::chrono::milliseconds(0),
                                                   std::chrono::milliseconds hi = std::chrono::hours(1));

} // namespace tavo
