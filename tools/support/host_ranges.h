// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The ranges of the values a person gives the tool for a host's calls, as
// the module reads them: an address outside 1..128 is refused (a negative
// one the module keeps, and motion is then refused; the tool reaches 1..128
// only), a speed above 100 too; presets travel as a byte. Scans are the
// protocol's own (protocol::kScanLow..kScanHigh).
#pragma once

namespace tavo {

constexpr int kAddressLow = 1, kAddressHigh = 128;
constexpr int kSpeedLow = 0, kSpeedHigh = 100;
constexpr int kPresetLow = 0, kPresetHigh = 255;

} // namespace tavo
