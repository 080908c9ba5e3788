// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// info: what the module says about itself.
#include <iostream>

#include "ptz/base/module_info.h"
#include "ptz/commands/command.h"

namespace tavo::cli {

Command add_info(CLI::App &tool)
{
    Command c;
    c.app = tool.add_subcommand("info", "print the module's name, version, protocol and configuration words")
                ->footer(exit_status_help(Ending::Once));
    c.run = [](const LoadedModule &module) {
        print_module_info(module, std::cout);
        return 0;
    };
    return c;
}

} // namespace tavo::cli
