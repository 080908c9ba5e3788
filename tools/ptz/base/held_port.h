// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A port held by the tool: its lock file taken, opened, locked and made
// exclusive, set up as the camera line, and given back as it was found
// however the tool ends (also by the last resort of a crash). The session,
// the virtual camera on a real port and the sniffer (read-only, with no
// lock and no hold) hold their port this way.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

#include "ptz/base/lock_file.h"
#include "support/refusal.h"
#include "tavo_cctv.h"

namespace tavo {

// How long the line gets to take what it is given: the bytes already queued
// and a stop sequence's 30 at twice the line's own rate (115200 baud when
// its settings are unknown), and half a second more. The deadline of every
// call that writes to the line, and of the give-back's wait for what is
// queued to leave.
constexpr std::chrono::milliseconds kLineMargin{500};
std::chrono::microseconds line_deadline(int queued_bytes, double character_ms);

// The bytes a terminal still has to send (TIOCOUTQ); 0 when it cannot say.
int queued_bytes(int fd);

struct HoldOptions {
    bool exclusive = true; // flock, TIOCEXCL and the lock file: one host on the line
    bool read_only = false;
    // How many bytes are still queued: queued_bytes() unless a test says
    // otherwise (a pseudo-terminal always says none).
    std::function<int(int fd)> queued;
    // Where the lock files of ports are (kLockDirectory unless a test says
    // otherwise); empty for a port no other program can know of.
    std::string lock_directory = kLockDirectory;
};

class HeldPort {
public:
    // A refusal as open_port gives one.
    static Expected<std::unique_ptr<HeldPort>> open(const std::string &path, const module_config &config,
                                                    HoldOptions options = {});
    ~HeldPort(); // gives it back, if not yet
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;

    int fd() const { return fd_; }
    const std::string &path() const { return path_; }
    double character_ms() const { return character_ms_; }
    int queued() const;
    // Around each call into the module: settings the module itself changes
    // during a call count as the tool's own, so that the give-back puts back
    // what was found; those changed between calls are someone else's.
    void before_call();
    void after_call();

    // What to say of the port before it is used: it is the tool's own
    // terminal (the frames would go to the screen), it was found with an
    // exclusive hold and no lock (kept as it was), a stale lock file was
    // removed, or none could be taken.
    const std::vector<std::string> &warnings() const { return warnings_; }

    // Waits, within line_deadline() for what is queued, for it to leave;
    // throws away what is left; puts back the settings found on the port
    // (while it still has those the tool set: someone else's since are left),
    // lifts the hold and the lock, closes it and removes its lock file.
    // False when bytes were still queued and were thrown away.
    bool give_back();

private:
    HeldPort(int fd, std::string path, const termios &found, double character_ms, HoldOptions options,
             bool found_exclusive, LockFile lock);
    int fd_;
    std::string path_;
    termios found_;
    termios ours_{};        // what the tool set
    termios before_call_{}; // as a call found them
    double character_ms_;
    HoldOptions options_;
    bool found_exclusive_; // another's hold, left as it was
    LockFile lock_;
    std::vector<std::string> warnings_;
};

} // namespace tavo
