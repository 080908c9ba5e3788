// camera: a virtual camera on a new pseudo-terminal.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "ptz/commands/command.h"
#include "ptz/listen.h"
#include "support/serial_line.h"

namespace tavo::cli {

Command add_camera(CLI::App &tool)
{
    struct Options {
        ListenOptions listen;
        std::string link;
        int64_t seed = 1;
    };
    auto o = std::make_shared<Options>();
    Command c;
    c.app = tool.add_subcommand("camera", "a virtual camera on a new pseudo-terminal");
    add_address_option(c.app, o->listen.camera.address, "the camera's bus address");
    c.app->add_option("--log", o->listen.log_path, "write one JSON object per frame to FILE");
    c.app->add_option("--link", o->link, "make PATH a symbolic link to the pseudo-terminal");
    c.app->add_flag("--line-rate", o->listen.camera.line_rate,
                    "take bytes no faster than the line carries them (10 bits a byte at 9600 baud)");
    add_decimal_option(c.app, "--noise", o->listen.camera.noise_rate, 0.0, 1.0,
                       "corrupt, drop or insert bytes with this chance per byte, 0..1");
    add_integer_option(c.app, "--seed", o->seed, 0, UINT32_MAX, "seed for --noise, 0..4294967295");
    c.run = [o](const LoadedModule &module) {
        ListenOptions listen = o->listen;
        listen.camera.noise_seed = static_cast<uint32_t>(o->seed);
        const std::string &link = o->link;
        PseudoTerminal pty;
        std::string error;
        if (!open_pseudo_terminal(module.config(), pty, error))
            return bad_input(error);
        if (!link.empty()) {
            // Only an old link is replaced, never a file that happens to be there.
            struct stat st{};
            if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
                return bad_input("cannot link " + link + ": it exists and is not a symbolic link");
            unlink(link.c_str());
            if (symlink(pty.path.c_str(), link.c_str()) != 0)
                return bad_input("cannot link " + link + ": " + strerror(errno));
        }
        listen.camera.character_ms = character_time_ms(module.config());
        std::cout << pty.path << "\n";
        std::ostringstream banner;
        banner << "virtual camera at address " << listen.camera.address << ", "
               << describe_line_settings(module.config()) << (listen.camera.line_rate ? ", taking bytes at line rate" : "")
               << (link.empty() ? "" : ", linked as " + link) << "; Ctrl-C ends it";
        const int status = tavo::listen(pty.camera, listen, banner.str(), true);
        if (!link.empty())
            unlink(link.c_str());
        return status;
    };
    return c;
}

} // namespace tavo::cli
