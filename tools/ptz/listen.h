// Listening to a line: the virtual camera and the sniffer share this loop.
#pragma once

#include <string>

#include "ptz/virtual_camera.h"

namespace tavo {

struct ListenOptions {
    CameraOptions camera;
    std::string log_path;
};

// Reads the line until Ctrl-C, SIGTERM or SIGHUP, printing and logging each
// frame, then prints the counts (and the camera's state when show_state).
int listen(int fd, const ListenOptions &options, const std::string &banner, bool show_state);

} // namespace tavo
