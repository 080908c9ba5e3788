// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/held_port.h"

#include <algorithm>
#include <cstring>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ptz/base/process/last_resort.h"
#include "support/serial_line.h"

namespace tavo {

std::chrono::microseconds line_deadline(int queued, double character_ms)
{
    constexpr int kStopSequenceBytes = 5 * 6;
    const double bytes = std::max(queued, 0) + kStopSequenceBytes;
    const double ms = bytes * std::max(character_ms, 10.0 / 115200 * 1000) * 2;
    return std::chrono::microseconds(static_cast<int64_t>(ms * 1000)) + kLineMargin;
}

int queued_bytes(int fd)
{
    int queued = 0;
    return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

namespace {

// Whether path is the terminal the tool runs in (/dev/tty, or the device of
// its standard input, output or error).
bool is_own_terminal(const std::string &path)
{
    struct stat port{};
    if (stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode))
        return false;
    if (port.st_rdev == makedev(5, 0)) // /dev/tty
        return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own{};
        if (isatty(fd) != 0 && fstat(fd, &own) == 0 && own.st_rdev == port.st_rdev)
            return true;
    }
    return false;
}

} // namespace

Expected<std::unique_ptr<HeldPort>> HeldPort::open(const std::string &path, const module_config &config,
                                                   HoldOptions options)
{
    termios found{};
    PortOptions po;
    po.exclusive = options.exclusive;
    po.read_only = options.read_only;
    bool found_exclusive = false;
    // The lock file first, as every program that takes one does: a port
    // another program has locked is not opened at all.
    std::vector<std::string> notes;
    LockFile lock;
    if (options.exclusive) {
        auto taken = take_lock_file(path, options.lock_directory, notes);
        if (!taken)
            return taken.refusal();
        lock = std::move(*taken);
    }
    const auto opened = open_port(path, config, po, &found, &found_exclusive);
    if (!opened) {
        give_back_lock_file(lock);
        return opened.refusal();
    }
    if (!options.queued)
        options.queued = queued_bytes;
    auto held = std::unique_ptr<HeldPort>(new HeldPort(*opened, path, found, character_time_ms(config),
                                                       std::move(options), found_exclusive, std::move(lock)));
    held->warnings_ = std::move(notes);
    (void)tcgetattr(held->fd_, &held->ours_);
    if (!held->options_.read_only && is_own_terminal(path))
        held->warnings_.push_back("--port " + path +
                                  " is this terminal: the frames go to your own screen, not to a camera");
    if (found_exclusive)
        held->warnings_.push_back(
            "port " + path +
            " has an exclusive hold (TIOCEXCL) but no lock: a host killed while it held the port left it, or one "
            "holds it that locks nothing; it is used, and its hold left as it was found");
    return held;
}

HeldPort::HeldPort(int fd, std::string path, const termios &found, double character_ms, HoldOptions options,
                   bool found_exclusive, LockFile lock)
    : fd_(fd), path_(std::move(path)), found_(found), character_ms_(character_ms), options_(std::move(options)),
      found_exclusive_(found_exclusive), lock_(std::move(lock))
{
    // A crash gives a held port back too, and its lock file; a line only
    // listened to is left to its host.
    if (options_.exclusive)
        hold_port_for_last_resort(fd_, found_, !found_exclusive_);
    if (!lock_.path.empty())
        hold_lock_file_for_last_resort(lock_.path, lock_.content);
}

void HeldPort::before_call()
{
    if (fd_ >= 0)
        (void)tcgetattr(fd_, &before_call_);
}

void HeldPort::after_call()
{
    termios now{};
    if (fd_ >= 0 && tcgetattr(fd_, &now) == 0 && !same_line_settings(now, before_call_))
        ours_ = now;
}

HeldPort::~HeldPort() { give_back(); }

int HeldPort::queued() const { return fd_ < 0 ? 0 : options_.queued(fd_); }

bool HeldPort::give_back()
{
    if (fd_ < 0)
        return true;
    // The settings found are put back only while the port still has the ones
    // this tool set: settings someone else made meanwhile (the recorder's,
    // under a sniffer) are theirs, and stay.
    termios now{};
    const bool still_ours = tcgetattr(fd_, &now) == 0 && same_line_settings(now, ours_);
    if (!options_.exclusive) {
        // A line listened to, not held: what is queued is another host's.
        if (still_ours)
            tcsetattr(fd_, TCSANOW, &found_);
        close(fd_);
        fd_ = -1;
        return true;
    }
    // The last resort must not reach for a descriptor being closed.
    forget_port_for_last_resort();
    int left = queued();
    const auto until = std::chrono::steady_clock::now() + line_deadline(left, character_ms_);
    while (left > 0 && std::chrono::steady_clock::now() < until) {
        usleep(2000);
        left = queued();
    }
    // What is still queued is thrown away; the lock and the hold go with it,
    // and the lock file once the port is closed.
    give_back_port(fd_, still_ours ? &found_ : nullptr, 0, !found_exclusive_);
    fd_ = -1;
    give_back_lock_file(lock_);
    forget_lock_file_for_last_resort();
    return left <= 0;
}

} // namespace tavo
