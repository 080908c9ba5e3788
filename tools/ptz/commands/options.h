// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The options several subcommands share, each declared once, read by the
// tool's own readers (decimal: "010" is ten) and refused with the reason
// ("address 0 is not in 1..128", "x is not a number").
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "support/refusal.h"

namespace tavo {
struct SessionOptions;
struct ListenOptions;
} // namespace tavo

namespace tavo::cli {

// An option that does nothing without its partner (--seed without --noise),
// refused without it, with why.
struct Partner {
    const CLI::Option *option, *partner;
    std::string why;
};

// What a port is for, which its help says.
enum class PortUse {
    Drive,  // a host's camera line
    Listen, // a camera listens there instead of on a pseudo-terminal
    Sniff,  // listened to, read-only
};
CLI::Option *add_port_option(CLI::App *app, std::string &port, PortUse use);

// A bus address option, --address: 1..128.
CLI::Option *add_address_option(CLI::App *app, int &address, const std::string &what);
// The cameras of a bus, --address LIST: 1, or a list such as 1,2,5-8.
CLI::Option *add_address_list_option(CLI::App *app, std::string &list, const std::string &what);
CLI::Option *add_integer_option(CLI::App *app, const std::string &name, int64_t &value, int64_t lo, int64_t hi,
                                const std::string &what);
// A duration as requests read one: milliseconds (500), or 500ms or 1.5s.
CLI::Option *add_duration_option(CLI::App *app, const std::string &name, std::chrono::milliseconds &value,
                                 std::chrono::milliseconds lo, std::chrono::milliseconds hi, const std::string &what);
CLI::Option *add_decimal_option(CLI::App *app, const std::string &name, double &value, double lo, double hi,
                                const std::string &what);

// --log and --append of the subcommands that listen to a line.
void add_log_options(CLI::App *app, ListenOptions &listen, std::vector<Partner> &partners);

// --port and --address (a number) of a subcommand that drives a camera.
void add_session_options(CLI::App *app, SessionOptions &session);

// --address N|NAME where a site names the cameras: an address is checked
// as the command line is read, a name once the site is (choose_camera).
CLI::Option *add_camera_option(CLI::App *app, std::string &camera, const std::string &what);
// --site FILE: the cameras and their presets by name.
CLI::Option *add_site_option(CLI::App *app, std::string &path, const std::string &what);

// What send and run take: --port, --address N|NAME (required), --site and
// --json; the session's address is set once the site is read.
struct NamedSessionOptions {
    std::string camera, site_path;
    bool json = false;
};
void add_named_session_options(CLI::App *app, SessionOptions &session, NamedSessionOptions &named);

// Once the command line is parsed: an option given twice (a flag too), or
// one given without its partner, as the refusal to say.
std::optional<Refusal> misused_option(const CLI::App &tool, const std::vector<Partner> &partners);

} // namespace tavo::cli
