// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The driver context: the module's whole state, constant-initialised at load.
#pragma once

#include <stdint.h>

extern int32_t line_fd;        // host's serial descriptor; -1 until bound
extern int32_t device_address; // camera bus address 1..128 once bound; -1 until then
extern uint8_t speed_code;     // 1..7, carried by every drive frame
extern uint8_t menu_mode;      // 1 while the camera's menu is open

// Motion and lens requests need both a line and an address. Descriptor 0
// passes here, though the line output treats it as no line.
inline bool context_bound() { return line_fd >= 0 && device_address >= 0; }
