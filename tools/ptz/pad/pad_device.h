// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Linux input devices through libevdev: finding them in /dev/input, what
// they are, holding one (EVIOCGRAB), and reading its reports, resynchronised
// after the kernel dropped some (SYN_DROPPED). Watching the directory for
// devices plugged in later (inotify) is DeviceWatch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptz/input/map_file.h"
#include "ptz/pad/pad_mapper.h"
#include "support/refusal.h"

struct libevdev;

namespace tavo::pad {

inline constexpr const char kInputDirectory[] = "/dev/input";

// The event device nodes there, event0 first; none when there is no such
// directory.
std::vector<std::string> input_device_paths();
// Whether two paths name the same file, links followed.
bool same_node(const std::string &a, const std::string &b);

class PadDevice {
public:
    // Opens a device (read-only, non-blocking). A refusal says why: Unusable
    // for a permission, with what to do about it (the input group); Unknown
    // for a node that is gone or is no input device.
    static Expected<std::unique_ptr<PadDevice>> open(const std::string &path);
    ~PadDevice();
    PadDevice(const PadDevice &) = delete;
    PadDevice &operator=(const PadDevice &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    std::string name() const;
    std::string phys() const;
    std::string uniq() const;
    // Absolute X and Y, and gamepad or joystick buttons.
    bool looks_like_pad() const;
    bool matches(const DeviceMatch &match) const;

    // Takes the device for this process alone, until it is closed.
    Expected<Done> grab();
    // Its axes and buttons, with their values now.
    PadState state() const;

    // Reads every event waiting, in order, into sink. After a SYN_DROPPED
    // the events that bring the device to its true state follow, as if one
    // report. Gone when the device was unplugged (ENODEV); Failed for any
    // other read error (its text in error()).
    enum class Read { Done, Gone, Failed };
    Read read(const std::function<void(const PadEvent &)> &sink);
    const std::string &error() const { return error_; }

    // For pad --list: name, path, phys, uniq, each axis with its range,
    // fuzz and flat, and the buttons.
    std::string describe() const;

private:
    PadDevice(int fd, libevdev *dev, std::string path);
    int fd_;
    libevdev *dev_;
    std::string path_;
    std::string error_;
};

// The watch on /dev/input for devices plugged in: IN_CREATE for a new node,
// IN_ATTRIB for its permissions, which udev (where there is one) sets after
// the node is made. Where /dev/input does not exist yet (no input device
// since boot, no udev), /dev is watched until it appears.
class DeviceWatch {
public:
    static Expected<std::unique_ptr<DeviceWatch>> open();
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch &) = delete;
    DeviceWatch &operator=(const DeviceWatch &) = delete;
    int fd() const { return fd_; }
    // The event nodes made or changed since the last call (all of them when
    // the directory itself has just appeared, or the kernel's queue of
    // changes overflowed).
    std::vector<std::string> changed();

private:
    explicit DeviceWatch(int fd) : fd_(fd) {}
    bool watch_input();
    int fd_;
    int input_watch_ = -1;
};

} // namespace tavo::pad
