// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The pads the tool drives cameras from (Linux input devices: gamepads,
// joysticks), each pad its camera. Pads is a pull API: its caller waits on
// its descriptors and asks it for what came, a batch at a time; the pad
// front end drives a session with it, pad --show prints the batches.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "ptz/input/map_file.h"
#include "ptz/pad/pad_device.h"
#include "ptz/pad/pad_mapper.h"
#include "support/module_loader.h"
#include "support/refusal.h"

namespace tavo {

struct SessionOptions;
struct Site;

struct PadOptions {
    std::string device;        // --device PATH|NAME: only this device
    std::string map_path;      // --map FILE
    const Site *site = nullptr; // --site FILE: the cameras the map names
};

namespace pad {

// How long a node plugged in that the user may not open is given to get
// its group and mode (from udev) before that is said.
inline constexpr std::chrono::milliseconds kPermissionGrace{1000};

// A pad table and the device it holds now, if any.
struct Slot {
    PadEntry entry;
    int address = 0;
    std::unique_ptr<PadDevice> device;
    std::unique_ptr<PadMapper> mapper;
    // "pad "NAME" (PATH, camera N)"
    std::string label() const;
};

class Pads {
public:
    // The pad tables (the map file's, or the gamepad layout's one at
    // address) and the devices present, taken up (held with EVIOCGRAB when
    // hold): a refusal when the map file, the device named or every device
    // cannot be used. Nothing is taken for a table a device does not fit.
    // The devices are the kernel's in /dev/input unless a test gives its own.
    static Expected<std::unique_ptr<Pads>> take_up(const PadOptions &options, int address, bool hold,
                                                   DeviceSource source = {});
    ~Pads();
    Pads(const Pads &) = delete;
    Pads &operator=(const Pads &) = delete;

    std::vector<Slot> &slots() { return slots_; }
    bool any_taken() const;
    // What to wait on: the watch for devices plugged in, the time a node
    // plugged in has for its permissions, and each pad held.
    std::vector<pollfd> descriptors() const;

    // What the descriptors that are ready brought: the events of each pad,
    // in order, and the pads that are gone (unplugged, or a read failed: said
    // on stderr). Devices plugged in are taken up meanwhile.
    struct Batch {
        std::vector<std::pair<Slot *, std::vector<PadEvent>>> events;
        std::vector<Slot *> gone;
    };
    Batch read(const std::vector<pollfd> &ready);
    // A pad that is gone, let go.
    void let_go(Slot &slot);
    // Whether a pad could not be opened, held or read since the start.
    bool trouble() const { return trouble_; }

private:
    struct Offered;
    Pads(std::vector<Slot> slots, DeviceSource source, std::unique_ptr<DeviceWatch> watch, int grace_timer,
         std::string only, bool hold);
    Expected<Done> take_present();
    bool in_input_directory(const std::string &path) const;
    Offered offer(const std::string &path);
    void offer_plugged(const std::string &path, bool may_wait);
    void arm_grace_timer();
    void grace_ran_out();
    bool only_is_path() const { return only_.find('/') != std::string::npos; }
    bool names_path(const std::string &path) const;

    std::vector<Slot> slots_;
    DeviceSource source_;
    std::unique_ptr<DeviceWatch> watch_;
    int grace_timer_; // a timerfd: the first grace of denied_ to run out
    // Nodes plugged in that the user may not open yet, until when they may
    // still be given their permissions.
    std::map<std::string, std::chrono::steady_clock::time_point> denied_;
    std::string only_;
    bool hold_;
    bool trouble_ = false;
    std::vector<std::pair<std::string, std::string>> last_said_; // what could not be done, by path
};

} // namespace pad

class Session;

// The pad session, a round at a time: each waits for the pads (while the
// line still carries earlier frames, no longer than it does), reads what
// they sent, stops the camera of a pad unplugged, and once the line is free
// makes on each pad's camera what it asks now.
class PadDriver {
public:
    PadDriver(Session &session, pad::Pads &pads, int address);
    // False once the session is done or a stop signal came.
    bool round();
    // The session ended: its exit status, or 1 when a pad could not be
    // opened, held or read meanwhile.
    int end();

private:
    Session &session_;
    pad::Pads &pads_;
    int address_; // the camera the session is bound to now
    unsigned suspensions_;
    bool held_back_ = false; // what the pads ask waits for the line
};

// pad: drives the cameras until a stop signal. Everything the arguments
// can refuse (the map file, the device named) is refused with exit status 2
// before the pads and the port are taken; then the port is held, the pads
// present are taken (EVIOCGRAB), and pads plugged in later are taken up
// too. The exit status is the session's, or 1 when a pad could not be
// opened, held or read meanwhile.
int run_pad(const LoadedModule &module, const SessionOptions &session, const PadOptions &options);
// pad --list: every input device, with its axes and buttons.
int list_pads();
// pad --show: the chosen pads' axes and buttons, live, as the layout reads
// them, until Ctrl-C.
int show_pads(const PadOptions &options);

} // namespace tavo
