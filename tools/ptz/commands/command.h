// The subcommands of tavo-ptz. Each registers its options on the tool's
// command line and hands back what runs once the line is parsed and the
// module is loaded: its exit status, which main() hands to finish().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ptz/commands/options.h"
#include "ptz/process/exit_status.h"
#include "ptz/process/reporter.h"
#include "support/module_loader.h"

namespace tavo {
struct HostOptions;
class HostSession;
} // namespace tavo

namespace tavo::cli {

struct Command {
    CLI::App *app = nullptr;
    std::function<int(const LoadedModule &)> run;
    std::function<int()> run_alone; // instead of run, for what needs no module
};

Command add_info(CLI::App &tool);
Command add_send(CLI::App &tool);
Command add_run(CLI::App &tool);
Command add_camera(CLI::App &tool);
Command add_sniff(CLI::App &tool);
Command add_joystick(CLI::App &tool);
Command add_pad(CLI::App &tool);
Command add_demo(CLI::App &tool);
Command add_describe(CLI::App &tool);

// Name, version, protocol and the config words spelled out.
void print_info(const LoadedModule &module, std::ostream &out);

// A command line CLI11 refused: one line on stderr naming what is wrong (a
// misspelt subcommand by its name, an option given twice in words), with
// the hint to the help; the status for bad input.
int refuse_command_line(const CLI::App &tool, const CLI::ParseError &e);

// The subcommands a person sees: not the hidden ones, which are the build's.
std::vector<const CLI::App *> shown_subcommands(const CLI::App &tool);

// A session of send or run: opened with the trace (or JSON) on stdout and
// problems on stderr, fed, and ended; the exit status.
int run_session(const LoadedModule &module, const HostOptions &host, const std::function<void(HostSession &)> &feed);

} // namespace tavo::cli
