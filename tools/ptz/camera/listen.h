// Listening to a line: the virtual camera and the sniffer share this loop.
#pragma once

#include <fstream>
#include <string>

#include "ptz/camera/virtual_camera.h"

namespace tavo {

struct ListenOptions {
    CameraOptions camera;
    std::string log_path;
};

// Opens (truncates) the JSON Lines log; false with a one-line reason.
bool open_log(const std::string &path, std::ofstream &log, std::string &error);

// Reads the line until Ctrl-C, SIGTERM or SIGHUP (or stdout goes away),
// printing and logging each frame; on a terminal a status area at the foot
// of the screen shows the counts (and each camera's state when show_state)
// as they change. Then prints the counts per address and, when show_state,
// each camera's final state. 0 after Ctrl-C, 128 + the signal after SIGTERM
// or SIGHUP, 1 when stdout failed.
int listen(int fd, const CameraOptions &camera, std::ostream *log, const std::string &banner, bool show_state);

} // namespace tavo
