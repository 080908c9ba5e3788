// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// joystick: drive the camera from the keyboard, full screen.
#include "ptz/commands/command.h"
#include "ptz/session/session.h"
#include "ptz/terminal/joystick.h"

namespace tavo::cli {

// Declares the full-screen keyboard subcommand and puts its work off until the command line is
// parsed. CLI11 writes the options into one shared block, and the run callback then passes its
// session and joystick halves to run_joystick with the loaded module.
Command add_joystick(CLI::App &tool)
{
    struct Options {
        SessionOptions session;
        JoystickOptions joystick;
    };
    // Shared because parsing happens after this function has returned: the options hold references
    // into the block, and the copy in c.run keeps it alive.
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("joystick", "drive the camera from the keyboard, full screen")
                ->footer(joystick_keys_help() + "\n" + exit_status_help(Ending::Session));
    add_session_options(c.app, o->session);
    using std::chrono::milliseconds;
    add_duration_option(c.app, "--release", o->joystick.release, milliseconds(50), milliseconds(5000),
                        "a key pressed once and not repeated for this long is up (longer than the first-repeat delay; "
                        "500, 500ms or 0.5s)");
    add_duration_option(c.app, "--repeat-release", o->joystick.repeat_release, milliseconds(20), milliseconds(5000),
                        "a key that has repeated is up once it has not for this long");
    c.run = [o](const LoadedModule &module) { return run_joystick(module, o->session, o->joystick); };
    return c;
}

} // namespace tavo::cli
