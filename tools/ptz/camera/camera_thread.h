// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// A virtual camera that reads its line on a thread of its own, so a host on
// the same process can call the module meanwhile and every frame is stamped
// with when it arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ptz/camera/virtual_camera.h"

namespace tavo {

class CameraThread {
public:
    // Starts reading fd at once.
    CameraThread(int fd, const CameraOptions &options);
    // Stops reading (within kQuietLineMs) and joins.
    ~CameraThread();
    CameraThread(const CameraThread &) = delete;
    CameraThread &operator=(const CameraThread &) = delete;

    // Waits until `count` frames in all have been heard, or `timeout` has
    // passed; the number heard. The thread wakes the waiter as each frame is
    // heard.
    size_t wait_for_frames(size_t count, std::chrono::milliseconds timeout);
    // How the waits above ended, as the thread keeps count: woken with the
    // frames waited for (or finding them there), or having waited out their
    // time.
    struct Waits {
        size_t met = 0, ran_out = 0;
    };
    Waits waits() const;
    // Waits until the thread has stopped reading because its line went away
    // (the far end closed), or timeout has passed; whether it has. What the
    // line held at its end is decoded by then, a partial frame reported as
    // skipped.
    bool wait_for_line_end(std::chrono::milliseconds timeout);
    size_t frame_count() const;
    // The frames heard from index `from` on.
    std::vector<Frame> frames_from(size_t from) const;
    // What the camera printed since the last call: a line per frame.
    std::string take_output();
    // The state of the first camera listened for, moved on to now.
    std::string state_text() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable heard_;
    std::ostringstream out_;  // guarded by mutex_
    CameraSession session_;   // guarded by mutex_, but for read_line(), which only the thread calls
    Waits waits_;             // guarded by mutex_
    bool line_ended_ = false; // guarded by mutex_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace tavo
