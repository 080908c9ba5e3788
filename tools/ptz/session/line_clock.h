// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// When what the session writes is on the wire. The module hands its bytes
// to the kernel far faster than the line carries them: a frame written
// behind others reaches the camera only once those have gone. The clock
// counts the bytes each call writes at the line's own rate, and takes the
// kernel's word where the port says what it still holds (a UART does, a
// pseudo-terminal always says nothing).
#pragma once

#include <cstddef>

#include "ptz/base/process/wait.h"

namespace tavo {

class LineClock {
public:
    explicit LineClock(double character_ms) : character_ms_(character_ms) {}

    // A call that began at `began` and ended at `ended` wrote `bytes`, its
    // last frame just before it ended; after it the port said it still held
    // `queued` (0 when it cannot say). When the first of them went on the
    // wire.
    Clock::time_point wrote(size_t bytes, Clock::time_point began, Clock::time_point ended, int queued);
    // When the line has carried everything written so far.
    Clock::time_point free_at() const { return free_at_; }
    // What it still has to carry from now, in ms.
    double backlog_ms() const;

private:
    Clock::duration carry(size_t bytes) const;
    double character_ms_;
    Clock::time_point free_at_{};
};

} // namespace tavo
