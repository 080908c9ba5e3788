// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Listening to a line: the virtual camera and the sniffer share this loop.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "ptz/camera/virtual_camera.h"
#include "support/refusal.h"

namespace tavo {

struct ListenOptions {
    CameraOptions camera;
    std::string log_path;
    bool append = false; // add to an existing log rather than refuse it
};

// The JSON Lines log, a record a frame.
struct FrameLog {
    std::string path;
    std::ofstream out;
};

// Opens the log: a new file, or with append one that exists; a device such
// as /dev/stdout as it is. An existing file is refused without append; that
// and a log that cannot be written are Unusable, with a one-line reason.
Expected<Done> open_log(const ListenOptions &options, FrameLog &log);

// The status area's rows: the counts, then when show_state a row for each
// camera in address order, those that heard frames first when they do not
// all fit in height rows (the last then says how many more there are).
std::vector<std::string> status_lines(CameraSession &session, bool show_state, int height);

// Reads the line until Ctrl-C or another stop signal (or stdout goes away,
// or the line or the log fails), printing and logging each frame; on a
// terminal a status area at the foot of the screen shows the counts (and
// each camera's state when show_state) as they change. Then prints the
// counts per address and, when show_state, each camera's final state. 0
// after Ctrl-C, 128 + the signal after another, 1 when the line went away
// or stdout or the log could not be written (said on stderr).
int listen(int fd, const CameraOptions &camera, FrameLog &log, const std::string &banner, bool show_state);

} // namespace tavo
