// sniff: decode a live line, read-only, without taking it from the recorder.
#include <unistd.h>

#include "ptz/camera/address_list.h"
#include "ptz/commands/command.h"
#include "ptz/camera/listen.h"
#include "support/serial_line.h"

namespace tavo::cli {

Command add_sniff(CLI::App &tool)
{
    struct Options {
        ListenOptions listen;
        std::string port;
        std::string addresses; // empty: every camera's frames count
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("sniff", "decode a live line, read-only, without taking it")
                ->footer("Without --address every address counts, and is counted apart. The line is opened\n"
                         "read-only, neither locked nor exclusive, and its settings are given back at the end.\n"
                         "Ends on Ctrl-C (status 0), another stop signal (128 + signal), or with status 1\n"
                         "when the line goes away or the log cannot be written.");
    c.app->add_option("--port", o->port, "serial device on the camera line")->required()->type_name("DEV");
    c.app->add_option("--address", o->addresses,
                      "count only these cameras' frames as valid: 1, or a list, 1,2,5-8")
        ->type_name("LIST");
    add_log_options(c.app, o->listen);
    c.run = [o](const LoadedModule &module) {
        CameraOptions camera = o->listen.camera;
        camera.addresses.clear();
        if (!o->addresses.empty()) {
            const auto addresses = parse_address_list(o->addresses);
            if (!addresses)
                return bad_input(addresses.refusal().text);
            camera.addresses = *addresses;
        }
        FrameLog log;
        const auto logged = open_log(o->listen, log);
        if (!logged)
            return bad_input(logged.refusal().text);
        PortOptions po;
        po.exclusive = false; // the recorder owns the line; we only listen
        po.read_only = true;
        termios found{};
        const auto port = open_port(o->port, module.config(), po, &found);
        if (!port)
            return bad_input(port.refusal().text);
        const int fd = *port;
        camera.character_ms = character_time_ms(module.config());
        const std::string list = format_address_list(camera.addresses);
        const std::string banner =
            "sniffing " + o->port + ", " + describe_line_settings(module.config()) +
            (camera.addresses.empty()          ? ", all addresses"
             : camera.addresses.size() == 1 ? ", address " + list
                                            : ", addresses " + list) +
            "; Ctrl-C ends it";
        const int status = tavo::listen(fd, camera, log, banner, false);
        // The port as it was found; the sniffer took no hold to lift.
        tcsetattr(fd, TCSANOW, &found);
        close(fd);
        return status;
    };
    return c;
}

} // namespace tavo::cli
