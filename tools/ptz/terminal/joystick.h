// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A full-screen joystick on the terminal: keys drive the camera through a
// session (the same binding, calls and end as send and run), and a move ends
// by itself once its key stops repeating.
#pragma once

#include <chrono>
#include <string>

#include "support/module_loader.h"

namespace tavo {

struct SessionOptions;

struct JoystickOptions {
    // Terminals send no key release: a held key repeats, first after a delay
    // (660 ms on X, 500 ms on many desktops), then 25 or 30 times a second. A
    // key not repeated for release after it went down is up; once it has
    // repeated, a gap of repeat_release is enough.
    std::chrono::milliseconds release{800};
    std::chrono::milliseconds repeat_release{300};
};

// The keys and what each does, made from the joystick's key table: for the
// screen and --help, and for the manual (a Markdown definition list).
std::string joystick_keys_help();
std::string joystick_keys_manual();

// Opens the session on host.port and runs until q, Ctrl-C, SIGTERM or
// SIGHUP; the session's end leaves the cameras still, the menu closed and
// the port as found. The exit status: as Session::end, 2 when the terminal
// cannot hold the screen or the session cannot be opened.
int run_joystick(const LoadedModule &module, const SessionOptions &host, const JoystickOptions &options);

} // namespace tavo
