// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// sniff: decode a live line, read-only, without taking it from the recorder.
#include <unistd.h>

#include "ptz/input/address_list.h"
#include "ptz/commands/command.h"
#include "ptz/camera/listen.h"
#include "ptz/base/held_port.h"
#include "support/serial_line.h"

namespace tavo::cli {

// Turns the command line into a read-only listen on a serial line. When run is called, it settles
// the address list and the log first, then opens the port, and hands descriptor, camera options
// and log to tavo::listen, whose result becomes its own. A refusal at one of these steps returns
// at once, so a bad address list leaves the line unopened.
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
                         "read-only, neither locked nor exclusive, and its settings are given back at the end.\n" +
                         exit_status_help(Ending::Listener));
    add_port_option(c.app, o->port, PortUse::Sniff)->required();
    add_address_list_option(c.app, o->addresses, "count only these cameras' frames as valid: 1, or a list, 1,2,5-8");
    add_log_options(c.app, o->listen, c.partners);
    c.run = [o](const LoadedModule &module) {
        CameraOptions camera = o->listen.camera;
        // Empty means every camera, so whatever addresses the options start with must go, or a run
        // without --address could be narrowed by them.
        camera.addresses.clear();
        if (!o->addresses.empty()) {
            const auto addresses = parse_address_list(o->addresses);
            if (!addresses)
                return refuse(addresses.refusal(), "sniff");
            camera.addresses = *addresses;
        }
        FrameLog log;
        const auto logged = open_log(o->listen, log);
        if (!logged)
            return refuse(logged.refusal());
        name_output("the decoded frames");
        HoldOptions listen_only;
        listen_only.exclusive = false; // the recorder owns the line; we only listen
        listen_only.read_only = true;
        // The handle must outlive the listening: tavo::listen gets only the bare descriptor, and
        // port owns it until run returns.
        const auto port = HeldPort::open(o->port, module.config(), listen_only);
        if (!port)
            return refuse(port.refusal());
        camera.character_ms = character_time_ms(module.config());
        const std::string list = format_address_list(camera.addresses);
        // An empty list reads ", all addresses", --address 5 reads ", address 5", and 1,2 takes
        // the plural; list is left out when empty.
        const std::string banner =
            "sniffing " + o->port + ", " + describe_line_settings(module.config()) +
            (camera.addresses.empty()          ? ", all addresses"
             : camera.addresses.size() == 1 ? ", address " + list
                                            : ", addresses " + list) +
            "; Ctrl-C ends it";
        // The port is given back as found; the sniffer took no hold to lift.
        return tavo::listen((*port)->fd(), camera, log, banner, false);
    };
    return c;
}

} // namespace tavo::cli
