// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Linux input devices through libevdev: finding them in /dev/input, what
// they are, holding one (EVIOCGRAB), and reading its reports, resynchronised
// after the kernel dropped some (SYN_DROPPED). Watching the directory for
// devices plugged in later (inotify) is DeviceWatch.
//
// Where this meets the kernel's devices it goes through DeviceSource: the
// directory the nodes appear in and what opening one gives, libevdev's view
// of it (DeviceNode). Everything else (which nodes count, the watch, what a
// refusal says, how a read ends) is this file's own, so that a test can put
// devices of its own in a directory of its own and drive all of it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ptz/input/map_file.h"
#include "ptz/pad/pad_mapper.h"
#include "support/refusal.h"

struct input_absinfo;
struct input_event;

namespace tavo::pad {

inline constexpr const char kInputDirectory[] = "/dev/input";

// An open device node, each call libevdev's of the same name on it.
class DeviceNode {
public:
    virtual ~DeviceNode() = default;
    virtual int fd() const = 0;
    virtual const char *name() const = 0; // nullptr: none
    virtual const char *phys() const = 0;
    virtual const char *uniq() const = 0;
    virtual bool has_event_code(unsigned type, unsigned code) const = 0;
    virtual const input_absinfo *abs_info(unsigned code) const = 0;
    virtual int event_value(unsigned type, unsigned code) const = 0;
    virtual int grab() = 0; // 0, or -errno
    virtual int next_event(unsigned flags, input_event &event) = 0;
};

// Opens a node: read-only and non-blocking. nullptr with error the errno
// of the open, or minus libevdev's when the node is no input device.
using NodeOpener = std::function<std::unique_ptr<DeviceNode>(const std::string &path, int &error)>;
std::unique_ptr<DeviceNode> open_evdev_node(const std::string &path, int &error);

struct DeviceSource {
    std::string directory = kInputDirectory;
    NodeOpener open = open_evdev_node;
};

// The event device nodes in directory, event0 first; none when there is no
// such directory.
std::vector<std::string> input_device_paths(const std::string &directory = kInputDirectory);
// Whether two paths name the same file, links followed.
bool same_node(const std::string &a, const std::string &b);

class PadDevice {
public:
    // Opens a device (read-only, non-blocking). A refusal says why: Unusable
    // for a permission, with what to do about it (the input group); Unknown
    // for a node that is gone or is no input device.
    static Expected<std::unique_ptr<PadDevice>> open(const std::string &path, const NodeOpener &opener = open_evdev_node);
    PadDevice(const PadDevice &) = delete;
    PadDevice &operator=(const PadDevice &) = delete;

    int fd() const { return node_->fd(); }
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
    PadDevice(std::unique_ptr<DeviceNode> node, std::string path);
    std::unique_ptr<DeviceNode> node_;
    std::string path_;
    std::string error_;
};

// The watch on /dev/input for devices plugged in: IN_CREATE for a new node,
// IN_ATTRIB for its permissions, which udev (where there is one) sets after
// the node is made. Where /dev/input does not exist yet (no input device
// since boot, no udev), /dev is watched until it appears. (A test's
// directory and its parent, likewise.)
class DeviceWatch {
public:
    static Expected<std::unique_ptr<DeviceWatch>> open(const std::string &directory = kInputDirectory);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch &) = delete;
    DeviceWatch &operator=(const DeviceWatch &) = delete;
    int fd() const { return fd_; }
    // The event nodes made or changed since the last call (all of them when
    // the directory itself has just appeared, or the kernel's queue of
    // changes overflowed).
    std::vector<std::string> changed();

private:
    DeviceWatch(int fd, std::string directory) : fd_(fd), directory_(std::move(directory)) {}
    bool watch_input();
    int fd_;
    std::string directory_;
    int input_watch_ = -1;
};

} // namespace tavo::pad
