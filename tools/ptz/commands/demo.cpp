// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// demo: the main job with nothing attached.
#include "ptz/commands/command.h"
#include "ptz/demo/demo.h"

namespace tavo::cli {

Command add_demo(CLI::App &tool)
{
    Command c;
    c.app = tool.add_subcommand("demo", "a virtual camera and the module, with every request's frames checked")
                ->footer(exit_status_help(Ending::Once));
    c.run = run_demo;
    return c;
}

} // namespace tavo::cli
