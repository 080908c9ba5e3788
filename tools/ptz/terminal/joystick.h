// A full-screen joystick on the terminal: keys drive the camera through the
// module, and a move ends by itself once its key stops repeating.
#pragma once

#include <chrono>
#include <string>

#include "support/module_loader.h"

namespace tavo {

struct JoystickOptions {
    std::string port;
    int address = 1;
    std::string line_settings;
    // Terminals send no key release: a held key repeats, first after a delay
    // (660 ms on X, 500 ms on many desktops), then 25 or 30 times a second. A
    // key not repeated for release after it went down is up; once it has
    // repeated, a gap of repeat_release is enough.
    std::chrono::milliseconds release{800};
    std::chrono::milliseconds repeat_release{300};
};

std::string joystick_keys_help();

// Runs until q, Ctrl-C, SIGTERM or SIGHUP; always leaves the camera stopped.
// The exit status: 0 after q, 128 + signal after one.
int run_joystick(const ModuleApi &api, const JoystickOptions &options);

} // namespace tavo
