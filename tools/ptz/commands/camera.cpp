// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// camera: virtual cameras on a new pseudo-terminal, or on an existing port,
// one or a bus of them.
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "ptz/input/address_list.h"
#include "ptz/commands/command.h"
#include "ptz/camera/listen.h"
#include "ptz/base/held_port.h"
#include "support/host_ranges.h"
#include "support/serial_line.h"

namespace tavo::cli {
namespace {

// The line the cameras listen on: a new pseudo-terminal whose other side a
// host opens, or an existing port (a UART, an RS-485 adapter on a
// recorder's camera bus) held as send holds one and given back as found.
struct CameraLine {
    int fd = -1;      // what the cameras read
    std::string path; // what a host opens
    PseudoTerminal pty;
    // Null for a pseudo-terminal. The run step tests this to decide whether to print the path on
    // its own line or name the port in the banner.
    std::unique_ptr<HeldPort> port;
    ~CameraLine()
    {
        // Closes the pseudo-terminal's two descriptors and not fd, which is a borrowed copy of
        // pty.camera or of the held port's descriptor; closing that too would close the same
        // number twice.
        for (const int end : {pty.camera, pty.line})
            if (end >= 0)
                close(end);
    }
};

Expected<Done> open_camera_line(const module_config &config, const std::string &port, CameraLine &line)
{
    if (!port.empty()) {
        auto held = HeldPort::open(port, config);
        if (!held)
            return held.refusal();
        line.port = std::move(*held);
        for (const std::string &warning : line.port->warnings())
            say(warning);
        line.fd = line.port->fd();
        line.path = port;
        return Done{};
    }
    auto pty = open_pseudo_terminal(config);
    if (!pty)
        return pty.refusal();
    line.pty = std::move(*pty);
    line.fd = line.pty.camera;
    line.path = line.pty.path;
    return Done{};
}

// Reads one level of link without following it further. Empty when path is missing, is not a link
// or cannot be read. readlink() writes no terminating zero, so the string is built from the length
// it returns.
std::string link_target(const std::string &path)
{
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// A symbolic link to the line, made only where nothing is and removed only
// while it still points there, however the camera ends.
class OwnLink {
public:
    OwnLink(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}
    ~OwnLink()
    {
        // Someone may have repointed it meanwhile: theirs now, left alone.
        if (made_ && link_target(path_) == target_)
            unlink(path_.c_str());
    }
    // A copy would also believe it made the link, and the first of the two destroyed would remove
    // it under the other.
    OwnLink(const OwnLink &) = delete;
    OwnLink &operator=(const OwnLink &) = delete;

    // Whether path is free for a link: nothing there yet.
    static Expected<Done> check(const std::string &path)
    {
        struct stat st{};
        // lstat() looks at the link itself, so a dangling link counts as taken. Any failure of
        // lstat() passes as free here; if the path is unusable for another reason, make() reports
        // the errno of symlink().
        if (lstat(path.c_str(), &st) != 0)
            return Done{};
        return refusal_for(path, EEXIST);
    }

    Expected<Done> make()
    {
        // symlink() never replaces anything, a dangling link included.
        if (symlink(target_.c_str(), path_.c_str()) == 0) {
            // Set only on success, so that after a failed make() the destructor leaves alone
            // whatever already stands at the path.
            made_ = true;
            return Done{};
        }
        return refusal_for(path_, errno);
    }

private:
    static Refusal refusal_for(const std::string &path, int why)
    {
        struct stat st{};
        // For EEXIST the path is looked at again to say what is in the way. If it has vanished
        // since, or the error was another one, the system's own message is used.
        if (why != EEXIST || lstat(path.c_str(), &st) != 0)
            return Refusal{Refused::Unusable, "cannot link " + path + ": " + std::generic_category().message(why)};
        if (S_ISLNK(st.st_mode)) {
            // stat() follows the link where lstat() did not, so its success means that the target
            // exists, and its failure is reported as a target that is gone.
            struct stat to{};
            const std::string target = link_target(path);
            return Refusal{Refused::Unusable,
                           "cannot link " + path + ": it is already a symbolic link, to " + target +
                               (stat(path.c_str(), &to) == 0 ? " (another camera's line?)" : " (which is gone)") +
                               "; remove it first if nothing uses it"};
        }
        return Refusal{Refused::Unusable, "cannot link " + path + ": it exists and is not a symbolic link"};
    }

    std::string path_, target_;
    bool made_ = false;
};

struct CameraCommand {
    ListenOptions listen;
    std::string addresses = "1";
    std::string link;
    std::string port;
    int64_t seed = 1;
};

// The banner under the line's path: who listens, where, how.
std::string camera_banner(const CameraOptions &camera, const CameraLine &line, const std::string &settings,
                          const std::string &link)
{
    const std::string list = format_address_list(camera.addresses);
    return std::string(camera.addresses.size() == 1 ? "virtual camera at address " : "virtual cameras at addresses ") +
           list + (line.port != nullptr ? " on " + line.path : "") + ", " + settings +
           (camera.line_rate ? ", taking bytes at line rate" : "") + (link.empty() ? "" : ", linked as " + link) +
           "; Ctrl-C ends it";
}

int run_camera(const LoadedModule &module, const CameraCommand &o)
{
    // Everything the words can refuse is checked before the line is made.
    if (!o.link.empty() && !o.port.empty())
        return refuse({Refused::Malformed,
                       "--link excludes --port: --link names a new pseudo-terminal, --port a line that exists"},
                      "camera");
    CameraOptions camera = o.listen.camera;
    camera.noise_seed = static_cast<uint32_t>(o.seed);
    const auto addresses = parse_address_list(o.addresses);
    if (!addresses)
        return refuse(addresses.refusal(), "camera");
    camera.addresses = *addresses;
    camera.character_ms = character_time_ms(module.config());
    if (!o.link.empty())
        if (const auto free = OwnLink::check(o.link); !free)
            return refuse(free.refusal());
    FrameLog log;
    if (const auto logged = open_log(o.listen, log); !logged)
        return refuse(logged.refusal());
    name_output("the decoded frames");
    CameraLine line;
    if (const auto opened = open_camera_line(module.config(), o.port, line); !opened)
        return refuse(opened.refusal());
    std::unique_ptr<OwnLink> link;
    if (!o.link.empty()) {
        link = std::make_unique<OwnLink>(o.link, line.path);
        if (const auto linked = link->make(); !linked)
            return refuse(linked.refusal());
    }
    if (line.port == nullptr)
        std::cout << line.path << "\n";
    return tavo::listen(line.fd, camera, log, camera_banner(camera, line, describe_line_settings(module.config()), o.link),
                        true);
}

} // namespace

Command add_camera(CLI::App &tool)
{
    auto o = std::make_shared<CameraCommand>();
    Command c;
    c.app = tool.add_subcommand("camera", "virtual cameras on a new pseudo-terminal, or on an existing port")
                ->footer("The pseudo-terminal's path is printed first; a host opens it as its port.\n"
                         "--port takes a device (a UART, an RS-485 adapter) exclusively, sets it up from the\n"
                         "module's config record and gives its settings back at the end.\n" +
                         exit_status_help(Ending::Listener));
    add_address_list_option(c.app, o->addresses,
                            "bus addresses " + std::to_string(kAddressLow) + ".." + std::to_string(kAddressHigh) +
                                ": 1, or a list such as 1,2,5-8 (default 1)");
    add_log_options(c.app, o->listen, c.partners);
    c.app->add_option("--link", o->link, "a symbolic link PATH to the line (made new, removed at the end)")
        ->type_name("PATH");
    add_port_option(c.app, o->port, PortUse::Listen);
    c.app->add_flag("--line-rate", o->listen.camera.line_rate,
                    "take bytes no faster than the line carries them (10 bits a byte)");
    CLI::Option *noise = add_decimal_option(c.app, "--noise", o->listen.camera.noise_rate, 0.0, 1.0,
                                            "corrupt, drop or insert bytes with this chance per byte, 0..1");
    c.partners.push_back({add_integer_option(c.app, "--seed", o->seed, 0, UINT32_MAX,
                                             "seed for --noise, 0..4294967295 (needs --noise)"),
                          noise, "it seeds the noise"});
    c.run = [o](const LoadedModule &module) { return run_camera(module, *o); };
    return c;
}

} // namespace tavo::cli
