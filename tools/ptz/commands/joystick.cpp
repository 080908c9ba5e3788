// joystick: drive the camera from the keyboard, full screen.
#include "ptz/commands/command.h"
#include "ptz/joystick.h"
#include "support/serial_line.h"

namespace tavo::cli {

Command add_joystick(CLI::App &tool)
{
    struct Options {
        JoystickOptions joystick;
        int release_ms = 600;
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("joystick", "drive the camera from the keyboard, full screen")->footer(joystick_keys_help());
    c.app->add_option("--port", o->joystick.port, "serial device of the camera line")->required();
    add_address_option(c.app, o->joystick.address, "camera bus address")->required();
    c.app->add_option("--release", o->release_ms, "a move whose key has not repeated for this many ms is over")
        ->check(CLI::Range(50, 5000));
    c.run = [o](const LoadedModule &module) {
        JoystickOptions options = o->joystick;
        std::string error;
        const int fd = open_port(options.port, module.config(), PortOptions{}, error);
        if (fd < 0)
            return bad_input(error);
        if (module.api().set_address(fd, options.address) != 0) {
            close_port(fd);
            return bad_input("the module refused address " + std::to_string(options.address));
        }
        options.line_settings = describe_line_settings(module.config());
        options.release = std::chrono::milliseconds(o->release_ms);
        const int status = run_joystick(module.api(), options);
        close_port(fd);
        return status;
    };
    return c;
}

} // namespace tavo::cli
