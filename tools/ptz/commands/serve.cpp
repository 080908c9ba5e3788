// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// serve: a control panel in the browser and a script port, on one session.
#include "ptz/commands/command.h"
#include "ptz/serve/serve.h"
#include "support/host_ranges.h"

namespace tavo::cli {

// Binds the options to one shared ServeOptions and returns a Command whose run passes them to
// run_serve. Three steps follow one another: this function only registers, parsing later writes
// the fields, and run reads them last. No port is opened and no camera name is looked up along the
// way.
Command add_serve(CLI::App &tool)
{
    auto o = std::make_shared<ServeOptions>();
    Command c;
    c.app = tool.add_subcommand("serve", "a control panel in the browser and a script port, on one session")
                ->footer("Open the URL it prints. One client controls at a time; the others watch and may take "
                         "control.\nA hold from the page lasts while the page renews it (every 100 ms; it lapses "
                         "after 300 ms).\nThe script port takes run's requests, a line each, and answers each with "
                         "a JSON line;\na move without --for lasts until the next request, the client gone, or "
                         "--hold-limit.\nBeyond loopback the panel asks for a token; there is no TLS: reach a remote "
                         "bench through\nan SSH tunnel. tavo-ptz(1), THE CONTROL PANEL.\n\n" +
                         exit_status_help(Ending::Session));
    add_port_option(c.app, o->session.port, PortUse::Drive)->required();
    // The range in the help is built from the constants, so it follows them. A name cannot be
    // resolved at this point: --site may come later on the command line.
    add_camera_option(c.app, o->camera,
                      "the camera bound at the start: its bus address, " + std::to_string(kAddressLow) + ".." +
                          std::to_string(kAddressHigh) + ", or its name in the site file")
        ->required();
    add_site_option(c.app, o->site_path, "site file (TOML): the cameras and their presets by name");
    // The default is only words here: without the option, o->listen keeps what ServeOptions starts
    // with, so both must change together. The same goes for the 10s of --hold-limit.
    c.app->add_option("--listen", o->listen, "where the panel listens (default 127.0.0.1:8080; port 0: any free one)")
        ->type_name("ADDR:PORT");
    c.app->add_option("--script-port", o->script_port, "where the script port listens, on loopback (none by default)")
        ->type_name("ADDR:PORT");
    c.app->add_option("--token-file", o->token_file,
                      "the panel's access token, in a file (beyond loopback one is made and printed otherwise)")
        ->type_name("FILE");
    add_duration_option(c.app, "--hold-limit", o->hold_limit, std::chrono::milliseconds(100),
                        std::chrono::milliseconds(600000),
                        "the longest a script's untimed move, or its timed request, lasts (default 10s)");
    c.app->add_flag("--json", o->json, "print one JSON object per call instead of the trace");
    // Captured by value: this copy of the pointer keeps the options alive after the function
    // returns, while the parser still writes into their fields.
    c.run = [o](const LoadedModule &module) { return run_serve(module, *o); };
    return c;
}

} // namespace tavo::cli
