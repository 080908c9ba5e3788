// camera: virtual cameras on a new pseudo-terminal, or on an existing port,
// one or a bus of them.
#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "ptz/camera/address_list.h"
#include "ptz/commands/command.h"
#include "ptz/camera/listen.h"
#include "ptz/host/stop_signals.h"
#include "support/host_ranges.h"
#include "support/serial_line.h"

namespace tavo::cli {
namespace {

// The line the cameras listen on: a new pseudo-terminal whose other side a
// host opens, or an existing port (a UART, an RS-485 adapter on a
// recorder's camera bus) taken as send takes one and given back as found.
struct CameraLine {
    int fd = -1;      // what the cameras read
    std::string path; // what a host opens
    PseudoTerminal pty;
    bool on_port = false;
    termios found{}; // the port's settings before the camera set it up
};

Expected<Done> open_camera_line(const module_config &config, const std::string &port, CameraLine &line)
{
    if (!port.empty()) {
        const auto fd = open_port(port, config, PortOptions{}, &line.found);
        line.path = port;
        if (!fd)
            return fd.refusal();
        line.fd = *fd;
        line.on_port = true;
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

void close_camera_line(CameraLine &line)
{
    if (line.on_port) {
        give_back_port(line.fd, line.found);
        line.on_port = false;
        line.fd = -1;
        return;
    }
    for (int *fd : {&line.pty.camera, &line.pty.line})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    line.fd = -1;
}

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
    OwnLink(const OwnLink &) = delete;
    OwnLink &operator=(const OwnLink &) = delete;

    Expected<Done> make()
    {
        // symlink() never replaces anything, a dangling link included.
        if (symlink(target_.c_str(), path_.c_str()) == 0) {
            made_ = true;
            return Done{};
        }
        const int why = errno;
        struct stat st{};
        if (why != EEXIST || lstat(path_.c_str(), &st) != 0)
            return Refusal{Refused::Unusable, "cannot link " + path_ + ": " + std::generic_category().message(why)};
        if (S_ISLNK(st.st_mode)) {
            struct stat to{};
            const std::string target = link_target(path_);
            return Refusal{Refused::Unusable,
                           "cannot link " + path_ + ": it is already a symbolic link, to " + target +
                               (stat(path_.c_str(), &to) == 0 ? " (another camera's line?)" : " (which is gone)") +
                               "; remove it first if nothing uses it"};
        }
        return Refusal{Refused::Unusable, "cannot link " + path_ + ": it exists and is not a symbolic link"};
    }

private:
    std::string path_, target_;
    bool made_ = false;
};

} // namespace

void add_log_options(CLI::App *app, ListenOptions &listen)
{
    app->add_option("--log", listen.log_path, "write a JSON object per frame to FILE, a new file unless --append")
        ->type_name("FILE");
    app->add_flag("--append", listen.append, "add to the --log FILE if it exists");
}

Command add_camera(CLI::App &tool)
{
    struct Options {
        ListenOptions listen;
        std::string addresses = "1";
        std::string link;
        std::string port;
        int64_t seed = 1;
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("camera", "virtual cameras on a new pseudo-terminal, or on an existing port")
                ->footer("The pseudo-terminal's path is printed first; a host opens it as its port.\n"
                         "--port takes a device (a UART, an RS-485 adapter) exclusively, sets it up from the\n"
                         "module's config record and gives its settings back at the end. The camera ends on\n"
                         "Ctrl-C (status 0), another stop signal (128 + signal), or with status 1 when the\n"
                         "line goes away or the log cannot be written.");
    const std::string address_help = "bus addresses " + std::to_string(kAddressLow) + ".." +
                                  std::to_string(kAddressHigh) + ": 1, or a list such as 1,2,5-8 (default 1)";
    c.app->add_option("--address", o->addresses, address_help)
        ->type_name("LIST");
    add_log_options(c.app, o->listen);
    c.app->add_option("--link", o->link, "a symbolic link PATH to the line (made new, removed at the end)")
        ->type_name("PATH");
    c.app->add_option("--port", o->port, "listen on this serial device instead of a pseudo-terminal")
        ->type_name("DEV");
    c.app->add_flag("--line-rate", o->listen.camera.line_rate,
                    "take bytes no faster than the line carries them (10 bits a byte)");
    add_decimal_option(c.app, "--noise", o->listen.camera.noise_rate, 0.0, 1.0,
                       "corrupt, drop or insert bytes with this chance per byte, 0..1");
    add_integer_option(c.app, "--seed", o->seed, 0, UINT32_MAX, "seed for --noise, 0..4294967295");
    c.run = [o](const LoadedModule &module) {
        if (!o->link.empty() && !o->port.empty())
            return bad_input("--link excludes --port: --link names a new pseudo-terminal, --port a line that exists");
        CameraOptions camera = o->listen.camera;
        camera.noise_seed = static_cast<uint32_t>(o->seed);
        const auto addresses = parse_address_list(o->addresses);
        if (!addresses)
            return bad_input(addresses.refusal().text);
        camera.addresses = *addresses;
        camera.character_ms = character_time_ms(module.config());
        FrameLog log;
        const auto logged = open_log(o->listen, log);
        if (!logged)
            return bad_input(logged.refusal().text);
        // A signal from here on ends the loop below, so the link goes too.
        install_stop_signals();
        CameraLine line;
        const auto opened = open_camera_line(module.config(), o->port, line);
        if (!opened)
            return bad_input(opened.refusal().text);
        std::unique_ptr<OwnLink> link;
        if (!o->link.empty()) {
            link = std::make_unique<OwnLink>(o->link, line.path);
            const auto linked = link->make();
            if (!linked) {
                close_camera_line(line);
                return bad_input(linked.refusal().text);
            }
        }
        if (!line.on_port)
            std::cout << line.path << "\n";
        std::ostringstream banner;
        const std::string list = format_address_list(camera.addresses);
        banner << (camera.addresses.size() == 1 ? "virtual camera at address " : "virtual cameras at addresses ")
               << list << (line.on_port ? " on " + line.path : "") << ", " << describe_line_settings(module.config())
               << (camera.line_rate ? ", taking bytes at line rate" : "")
               << (o->link.empty() ? "" : ", linked as " + o->link) << "; Ctrl-C ends it";
        const int status = tavo::listen(line.fd, camera, log, banner.str(), true);
        link.reset();
        close_camera_line(line);
        return status;
    };
    return c;
}

} // namespace tavo::cli
