// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The subcommands of tavo-ptz. Each registers its options on the tool's
// command line and hands back what runs once the line is parsed and the
// module is loaded: its exit status, which main() hands to finish().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ptz/commands/options.h"
#include "ptz/base/process/exit_status.h"
#include "ptz/base/process/reporter.h"
#include "support/module_loader.h"

namespace tavo::cli {

struct Command {
    CLI::App *app = nullptr;
    std::function<int(const LoadedModule &)> run;
    std::function<int()> run_alone; // instead of run, for what needs no module
    std::vector<Partner> partners;  // its options that need another
};

Command add_info(CLI::App &tool);
Command add_send(CLI::App &tool);
Command add_run(CLI::App &tool);
Command add_camera(CLI::App &tool);
Command add_sniff(CLI::App &tool);
Command add_joystick(CLI::App &tool);
Command add_pad(CLI::App &tool);
Command add_demo(CLI::App &tool);
Command add_serve(CLI::App &tool);
Command add_describe(CLI::App &tool);

// A command line CLI11 refused: one line on stderr naming what is wrong (a
// misspelt subcommand by its name, an option given twice in words), with
// the hint to the help; the status for bad input.
int refuse_command_line(const CLI::App &tool, const CLI::ParseError &e);

// The subcommands a person sees: not the hidden ones, which are the build's.
std::vector<const CLI::App *> shown_subcommands(const CLI::App &tool);

} // namespace tavo::cli
