// sniff: decode a live line, read-only, without taking it from the recorder.
#include <unistd.h>

#include "ptz/commands/command.h"
#include "ptz/listen.h"
#include "support/serial_line.h"

namespace tavo::cli {

Command add_sniff(CLI::App &tool)
{
    struct Options {
        ListenOptions listen;
        std::string port;
    };
    auto o = std::make_shared<Options>();
    o->listen.camera.address = 0; // every camera's frames count
    Command c;
    c.app = tool.add_subcommand("sniff", "decode a live line, read-only, without taking it");
    c.app->add_option("--port", o->port, "serial device on the camera line")->required();
    add_address_option(c.app, o->listen.camera.address, "count frames for other addresses apart");
    c.app->add_option("--log", o->listen.log_path, "write one JSON object per frame to FILE");
    c.run = [o](const LoadedModule &module) {
        ListenOptions listen = o->listen;
        std::string error;
        PortOptions po;
        po.exclusive = false; // the recorder owns the line; we only listen
        po.read_only = true;
        const int fd = open_port(o->port, module.config(), po, error);
        if (fd < 0)
            return bad_input(error);
        listen.camera.character_ms = character_time_ms(module.config());
        const std::string banner =
            "sniffing " + o->port + ", " + describe_line_settings(module.config()) +
            (listen.camera.address ? ", address " + std::to_string(listen.camera.address) : ", all addresses") +
            "; Ctrl-C ends it";
        const int status = tavo::listen(fd, listen, banner, false);
        close(fd);
        return status;
    };
    return c;
}

} // namespace tavo::cli
