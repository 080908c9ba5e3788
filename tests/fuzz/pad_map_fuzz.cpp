// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pad's map file reader under libFuzzer: any text is read or refused
// without a crash or a read out of bounds; a refusal names its line, and
// every value a file is let through with lies in its range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptz/input/map_file.h"
#include "ptz/input/site_file.h"
#include "require.h"
#include "support/host_ranges.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto map = tavo::pad::read_pad_map(text);
    if (!map) {
        require(map.refusal().text.rfind("line ", 0) == 0);
        return 0;
    }
    require(!map->pads.empty());
    for (const tavo::pad::PadEntry &pad : map->pads) {
        require(pad.line >= 1);
        require(!pad.address || (*pad.address >= tavo::kAddressLow && *pad.address <= tavo::kAddressHigh));
        // A camera by name, for the site file to tell, or by number: not both.
        require(pad.camera.empty() || (!pad.address && tavo::is_site_name(pad.camera)));
        for (const auto &[code, axis] : pad.layout.axes) {
            require(!axis.dead_zone || (*axis.dead_zone >= 0 && *axis.dead_zone <= 0.95));
            require(axis.curve >= 0.25 && axis.curve <= 4);
            require(axis.max >= 1 && axis.max <= tavo::kSpeedHigh);
        }
        for (const auto &[code, button] : pad.layout.buttons)
            require(button.role == tavo::pad::ButtonRole::Camera
                        ? button.number >= tavo::kAddressLow && button.number <= tavo::kAddressHigh
                        : button.number >= tavo::kPresetLow && button.number <= tavo::kPresetHigh);
    }
    return 0;
}
