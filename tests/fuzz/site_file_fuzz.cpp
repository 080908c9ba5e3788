// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The site file reader under libFuzzer: any text is read or refused without
// a crash; a refusal names its line, and every camera and preset a file is
// let through with has a name of the names' shape and a number in range,
// each address once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "ptz/input/site_file.h"
#include "require.h"
#include "support/host_ranges.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto site = tavo::read_site(text);
    if (!site) {
        require(site.refusal().text.rfind("line ", 0) == 0);
        return 0;
    }
    std::set<int> addresses;
    require(!site->cameras.empty());
    for (const tavo::SiteCamera &c : site->cameras) {
        require(tavo::is_site_name(c.name));
        require(c.address >= tavo::kAddressLow && c.address <= tavo::kAddressHigh);
        require(addresses.insert(c.address).second);
        require(site->camera_named(c.name) == &c);
        for (const auto &[name, n] : c.presets)
            require(tavo::is_site_name(name) && n >= tavo::kPresetLow && n <= tavo::kPresetHigh);
    }
    return 0;
}
