// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What a fuzz target holds true of what its reader made: an input that
// breaks it traps where it is, and libFuzzer keeps the input.
#pragma once

namespace fuzz {

inline void require(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace fuzz
