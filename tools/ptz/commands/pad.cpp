// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// pad: cameras driven from gamepads and joysticks (Linux input devices).
#include "ptz/commands/command.h"
#include "ptz/input/pad_layout.h"
#include "ptz/input/site_file.h"
#include "ptz/pad/pads.h"
#include "ptz/session/session.h"
#include "support/host_ranges.h"

namespace tavo::cli {
namespace {

// Declares the subcommand that lists, shows or drives from input devices, and builds its help from
// the same gamepad table that describe prints for the manual. Parsing fills a shared block; the
// run callback then picks one of three paths. Listing and showing return first, as they need no
// port or camera. Driving checks for both, resolves the camera through the site file and only then
// calls run_pad.
std::string pad_help()
{
    std::string help = "Without a map file the kernel's gamepad layout drives camera --address:\n";
    for (const pad::GamepadPart &part : pad::gamepad_parts())
        help += "  " + pad::gamepad_part_label(part) + ": " + part.does + "\n";
    return help + "A pad drives nothing until its sticks have been seen at rest. A map file sets each pad's\n"
                  "camera, axes (role, invert, dead_zone, curve, max) and buttons (preset N, save, stop,\n"
                  "camera N, a lens drive, none): tavo-ptz(1), THE PAD.\n";
}

} // namespace

Command add_pad(CLI::App &tool)
{
    struct Options {
        SessionOptions session;
        PadOptions pad;
        std::string camera, site_path;
        bool list = false, show = false;
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("pad", "drive cameras from gamepads and joysticks (Linux input devices)")
                ->footer(pad_help() + "\n" + exit_status_help(Ending::Session));
    // Left optional for the sake of --list and --show; the run callback asks for it when driving.
    CLI::Option *port = add_port_option(c.app, o->session.port, PortUse::Drive);
    CLI::Option *address = add_camera_option(
        c.app, o->camera,
        "the camera of a pad whose map names none: its bus address, " + std::to_string(kAddressLow) + ".." +
            std::to_string(kAddressHigh) + ", decimal, or its name in the site file");
    CLI::Option *site =
        add_site_option(c.app, o->site_path, "site file (TOML): the cameras that --address and the map file name");
    CLI::Option *device =
        c.app->add_option("--device", o->pad.device, "only this input device: a path, or a name (pad --list)")
            ->type_name("PATH|NAME");
    CLI::Option *map = c.app->add_option("--map", o->pad.map_path, "map file (TOML): pads, cameras, axes, buttons")
                           ->type_name("FILE");
    CLI::Option *list = c.app->add_flag("--list", o->list, "list the input devices, their axes and buttons");
    CLI::Option *show = c.app->add_flag("--show", o->show, "print the pad's axes and buttons live, as they are read");
    // CLI11 records an exclusion on both sides, and describe's options_left reads it, so the
    // completion stops offering --list once one of these is given.
    for (CLI::Option *other : {port, address, site, device, map, show})
        list->excludes(other);
    // --device and --map stay allowed with --show, because show_pads receives o->pad, which
    // carries both.
    for (CLI::Option *other : {port, address, site})
        show->excludes(other);
    c.run = [o, port, map](const LoadedModule &module) {
        if (o->list)
            return list_pads();
        if (o->show)
            return show_pads(o->pad);
        if (port->count() == 0)
            return refuse({Refused::Malformed, "pad: --port is required (or --list, --show)"}, "pad");
        // With a map the address may be left out, and choose_camera is then called with an empty
        // camera. Without either, no pad would have a camera to drive.
        if (o->camera.empty() && map->count() == 0)
            return refuse({Refused::Malformed, "pad: --address is required without a --map that names each pad's camera"},
                          "pad");
        const auto chosen = choose_camera(o->site_path, o->camera);
        if (!chosen)
            return refuse(chosen.refusal(), "pad");
        // The address and the site must both be in place before run_pad, which gets them through
        // these two option blocks.
        o->session.address = chosen->address;
        o->pad.site = chosen->get();
        return run_pad(module, o->session, o->pad);
    };
    return c;
}

} // namespace tavo::cli
