// A host on a real line: the port opened and held, the module bound to it,
// requests made in order.
#pragma once

#include <string>
#include <vector>

#include "ptz/requests.h"
#include "support/module_loader.h"

namespace tavo {

struct HostOptions {
    std::string port;
    int address = 0;
};

// Opens and binds the port, makes the requests, gives the port back. The
// exit status: 0, 1 when the module reported a failure, 2 when the port
// could not be had.
int drive_port(const LoadedModule &module, const HostOptions &options, const std::vector<Request> &requests);

} // namespace tavo
