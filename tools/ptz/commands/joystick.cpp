// joystick: drive the camera from the keyboard, full screen.
#include "ptz/commands/command.h"
#include "ptz/host/host_session.h"
#include "ptz/terminal/joystick.h"

namespace tavo::cli {

Command add_joystick(CLI::App &tool)
{
    struct Options {
        HostOptions host;
        int64_t release_ms = JoystickOptions{}.release.count();
        int64_t repeat_release_ms = JoystickOptions{}.repeat_release.count();
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("joystick", "drive the camera from the keyboard, full screen")->footer(joystick_keys_help());
    c.app->add_option("--port", o->host.port, "serial device of the camera line")->required();
    add_address_option(c.app, o->host.address, "camera bus address: 1..128, decimal")->required();
    add_integer_option(c.app, "--release", o->release_ms, 50, 5000,
                       "a key pressed once and not repeated for this many ms is up (longer than the first-repeat delay)");
    add_integer_option(c.app, "--repeat-release", o->repeat_release_ms, 20, 5000,
                       "a key that has repeated is up once it has not for this many ms");
    c.run = [o](const LoadedModule &module) {
        JoystickOptions options;
        options.release = std::chrono::milliseconds(o->release_ms);
        options.repeat_release = std::chrono::milliseconds(o->repeat_release_ms);
        return run_joystick(module, o->host, options);
    };
    return c;
}

} // namespace tavo::cli
