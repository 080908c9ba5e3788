// joystick: drive the camera from the keyboard, full screen.
#include <unistd.h>

#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "ptz/terminal/joystick.h"
#include "ptz/host/stop_signals.h"
#include "support/serial_line.h"

namespace tavo::cli {

Command add_joystick(CLI::App &tool)
{
    struct Options {
        JoystickOptions joystick;
        int64_t release_ms = JoystickOptions{}.release.count();
        int64_t repeat_release_ms = JoystickOptions{}.repeat_release.count();
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("joystick", "drive the camera from the keyboard, full screen")->footer(joystick_keys_help());
    c.app->add_option("--port", o->joystick.port, "serial device of the camera line")->required();
    add_address_option(c.app, o->joystick.address, "camera bus address")->required();
    add_integer_option(c.app, "--release", o->release_ms, 50, 5000,
                       "a key pressed once and not repeated for this many ms is up (longer than the first-repeat delay)");
    add_integer_option(c.app, "--repeat-release", o->repeat_release_ms, 20, 5000,
                       "a key that has repeated is up once it has not for this many ms");
    c.run = [o](const LoadedModule &module) {
        JoystickOptions options = o->joystick;
        // Keys come from a terminal; anything else would read as no key for ever.
        if (isatty(STDIN_FILENO) == 0)
            return bad_input("joystick: standard input is not a terminal (the keys are read from it)");
        install_stop_signals(); // before the port is held
        std::string error;
        const auto port = PortHold::open(options.port, module.config(), error);
        if (!port)
            return bad_input(error);
        if (module.api().set_address(port->fd(), options.address) != 0)
            return bad_input("the module refused address " + std::to_string(options.address));
        options.line_settings = describe_line_settings(module.config());
        options.release = std::chrono::milliseconds(o->release_ms);
        options.repeat_release = std::chrono::milliseconds(o->repeat_release_ms);
        return run_joystick(module.api(), options);
    };
    return c;
}

} // namespace tavo::cli
