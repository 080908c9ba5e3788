// tavo-ptz pad: cameras driven from Linux input devices (gamepads,
// joysticks), each pad its own camera, in the one host session of send, run
// and the joystick: the same binding, calls and end.
#pragma once

#include <string>

#include "support/module_loader.h"

namespace tavo {

struct HostOptions;

struct PadOptions {
    std::string device;   // --device PATH|NAME: only this device
    std::string map_path; // --map FILE
};

// Drives the cameras until a stop signal. Everything the arguments can
// refuse (the map file, the device named) is refused with exit status 2
// before the pads and the port are taken; then the pads present are held
// (EVIOCGRAB), the session is opened on the port, and pads plugged in later
// are taken up too. The exit status is the session's (HostSession::end),
// or 1 when a pad could not be read or held meanwhile.
int run_pad(const LoadedModule &module, const HostOptions &host, const PadOptions &options);
// pad --list: every input device, with its axes and buttons.
int list_pads();
// pad --show: the chosen pads' axes and buttons, live, as the layout reads
// them, until Ctrl-C.
int show_pads(const PadOptions &options);

} // namespace tavo
