/*
 * Opens the port, binds the module to the camera address on it, then makes the requests one after
 * another, echoing the text of each before its output goes to stdout.
 */
#include "ptz/host_session.h"

#include <iostream>

#include "ptz/commands/command.h"
#include "support/serial_line.h"

namespace tavo {

int drive_port(const LoadedModule &module, const HostOptions &o, const std::vector<Request> &requests)
{
    std::string error;
    const int fd = open_port(o.port, module.config(), PortOptions{}, error);
    if (fd < 0)
        return cli::bad_input(error);

    const ModuleApi &api = module.api();
    std::cout << "ptz_set_address(" << fd << ", " << o.address << ") = " << api.set_address(fd, o.address) << "  ["
              << o.port << ", " << describe_line_settings(module.config()) << "]\n";
    int result = 0;
    for (const Request &r : requests) {
        std::cout << "> " << r.text << "\n";
        // One call with text in module_stderr is enough for exit status 1; the requests after it
        // are still made.
        for (const CallRecord &c : perform(api, r, std::cout))
            if (!c.module_stderr.empty())
                result = cli::kExitFailed;
    }
    close_port(fd);
    return result;
}

} // namespace tavo
