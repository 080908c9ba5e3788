// The subcommands of tavo-ptz. Each registers its options on the tool's
// command line and hands back what runs once the line is parsed and the
// module is loaded.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "ptz/host/stop_signals.h"
#include "support/module_loader.h"

namespace tavo {
struct HostOptions;
struct ListenOptions;
class HostSession;
} // namespace tavo

namespace tavo::cli {

using tavo::kExitBadInput;
using tavo::kExitFailed;

struct Command {
    CLI::App *app = nullptr;
    std::function<int(const LoadedModule &)> run;
};

Command add_info(CLI::App &tool);
Command add_send(CLI::App &tool);
Command add_run(CLI::App &tool);
Command add_camera(CLI::App &tool);
Command add_sniff(CLI::App &tool);
Command add_joystick(CLI::App &tool);
Command add_pad(CLI::App &tool);
Command add_demo(CLI::App &tool);

// One line on stderr; the status for bad input.
int bad_input(const std::string &message);

// Name, version, protocol and the config words spelled out.
void print_info(const LoadedModule &module, std::ostream &out);

// A command line CLI11 refused: one line on stderr naming what is wrong (a
// misspelt subcommand by its name); the status for bad input.
int refuse_command_line(const CLI::App &tool, const CLI::ParseError &e);

// Numeric options, read as requests read numbers (decimal: "010" is ten) and
// refused with the reason ("address 0 is not in 1..128", "x is not a number").
// The bus address options: 1..128.
CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what);
CLI::Option *add_integer_option(CLI::App *app, const std::string &name, int64_t &value, int64_t lo, int64_t hi,
                                const std::string &what);
// A duration as requests read one: milliseconds (500), or 500ms or 1.5s.
CLI::Option *add_duration_option(CLI::App *app, const std::string &name, std::chrono::milliseconds &value,
                                 std::chrono::milliseconds lo, std::chrono::milliseconds hi, const std::string &what);
CLI::Option *add_decimal_option(CLI::App *app, const std::string &name, double &value, double lo, double hi,
                                const std::string &what);

// --log and --append of the subcommands that listen to a line.
void add_log_options(CLI::App *app, ListenOptions &listen);

// --port and --address of the subcommands that drive a camera, and --json.
void add_host_options(CLI::App *app, HostOptions &host, bool json = true);

// A session of send or run: opened with the trace (or JSON) on stdout and
// problems on stderr, fed, and ended; the exit status.
int run_session(const LoadedModule &module, const HostOptions &host, const std::function<void(HostSession &)> &feed);

} // namespace tavo::cli
