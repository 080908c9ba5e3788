// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The sequence that halts the camera and every lens function.
#pragma once

#include <stdint.h>

// Five frames, paced. The caller has checked the binding. Always 1.
int32_t stop_all();
