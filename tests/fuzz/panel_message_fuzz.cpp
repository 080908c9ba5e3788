// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The panel's message reader under libFuzzer: any bytes are read or refused
// without a crash, and a message let through holds only what its op takes,
// in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ptz/input/panel_messages.h"
#include "require.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const auto m = tavo::read_panel_message(text);
    if (!m) {
        require(!m.refusal().text.empty());
        return 0;
    }
    using Op = tavo::PanelMessage::Op;
    require(text.size() <= tavo::kLongestPanelMessage);
    require(std::isfinite(m->pan) && std::fabs(m->pan) <= 1 && std::isfinite(m->tilt) && std::fabs(m->tilt) <= 1);
    const bool targeted = m->op == Op::PresetGo || m->op == Op::PresetSave || m->op == Op::Camera;
    require(targeted == !m->target.empty());
    require(!m->word.empty());
    return 0;
}
