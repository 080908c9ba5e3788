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
    // Terminals send no key release: a held key repeats, and a move whose key
    // has not repeated for this long is over.
    std::chrono::milliseconds release{600};
};

std::string joystick_keys_help();

// Runs until q, Ctrl-C or SIGTERM; always leaves the camera stopped.
int run_joystick(const ModuleApi &api, const JoystickOptions &options);

} // namespace tavo
