// tavo-ptz pad: cameras driven from Linux input devices (gamepads,
// joysticks), each pad its own camera, in the one host session of send, run
// and the joystick: the same binding, calls and end.
#pragma once

#include <functional>
#include <string>

namespace tavo {

struct HostOptions;
class HostSession;

struct PadOptions {
    std::string device;   // --device PATH|NAME: only this device
    std::string map_path; // --map FILE
};

// How a front end's session is run: opened on host's port and address,
// fed, ended; its exit status (cli::run_session, as for send and run).
using SessionRunner =
    std::function<int(const HostOptions &host, const std::function<void(HostSession &)> &feed)>;

// Drives the cameras until a stop signal. Everything the arguments can
// refuse (the map file, the device named) is refused with exit status 2
// before the pads and the port are taken; then the pads present are held
// (EVIOCGRAB), the session is run on the port, and pads plugged in later
// are taken up too. The exit status is the session's, or 1 when a pad
// could not be opened, held or read meanwhile.
int run_pad(const HostOptions &host, const PadOptions &options, const SessionRunner &run_session);
// pad --list: every input device, with its axes and buttons.
int list_pads();
// pad --show: the chosen pads' axes and buttons, live, as the layout reads
// them, until Ctrl-C.
int show_pads(const PadOptions &options);

} // namespace tavo
