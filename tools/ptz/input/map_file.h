// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pad's map file (pad --map FILE), TOML: which devices are pads, the
// camera each drives, and what their axes and buttons do. Read whole and
// checked before anything is acquired; a refusal names the line, the key
// and what it may be, and a key the reader does not know is refused too.
//
//   [[pad]]                      # one table per pad; each drives its camera
//   name = "Logitech Gamepad F310"   # the device: name, phys, uniq and path,
//   phys = "usb-0000:00:14.0-2/input0" # each one given must match
//   address = 2                  # the camera, 1..128, or its name in the
//                                # site file (pad --site); default --address
//   layout = "gamepad"           # start from the default layout, or "none"
//
//   [pad.axis.ABS_Y]             # an axis by its kernel name
//   role = "tilt"                # pan tilt zoom focus iris, zoom in...
//   invert = true
//   dead_zone = 0.15             # 0..0.95 of its travel
//   curve = 2.0                  # 0.25..4
//   max = 60                     # 1..100, the top speed
//
//   [pad.button]
//   BTN_SOUTH = "preset 11"      # preset N, save, stop, camera N, zoom in...,
//                                # none
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ptz/input/pad_layout.h"
#include "support/refusal.h"

namespace tavo::pad {

// Which device a pad table takes: every field given must equal the
// device's; a table with none takes the first device that looks like a pad.
struct DeviceMatch {
    std::string name, phys, uniq, path;
    bool any() const { return name.empty() && phys.empty() && uniq.empty() && path.empty(); }
};

struct PadEntry {
    DeviceMatch match;
    std::optional<int> address; // unset: camera, or --address
    PadLayout layout;
    int line = 0; // where its table starts
    std::string camera; // a name of the site file, looked up there
};

struct PadMap {
    std::vector<PadEntry> pads;
};

// The longest map file read.
inline constexpr size_t kMapFileLimit = size_t{64} * 1024;

// A map file's text; a refusal "line N: KEY: what is wrong; what is allowed".
Expected<PadMap> read_pad_map(const std::string &text);
// The file at path, at most kMapFileLimit bytes; a refusal names the path.
Expected<PadMap> load_pad_map(const std::string &path);

} // namespace tavo::pad
