// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/session/line_clock.h"

#include <algorithm>

#include "support/frame_decoder.h"

namespace tavo {

Clock::duration LineClock::carry(size_t bytes) const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(bytes) * character_ms_));
}

Clock::time_point LineClock::wrote(size_t bytes, Clock::time_point began, Clock::time_point ended, int queued)
{
    const Clock::time_point on_wire = std::max(began, free_at_);
    // A call slower than the line (its pauses, a slow machine) holds the
    // wire up too: its last frame leaves no sooner than it was written.
    free_at_ = bytes == 0 ? free_at_ : std::max(on_wire + carry(bytes), ended + carry(std::min(bytes, kFrameBytes)));
    // The kernel knows better where it can say: it may hold bytes of
    // someone else's, or have sent faster than counted.
    if (queued > 0)
        free_at_ = Clock::now() + carry(static_cast<size_t>(queued));
    return bytes > 0 && queued > 0 ? free_at_ - carry(bytes) : on_wire;
}

double LineClock::backlog_ms() const
{
    const auto left = free_at_ - Clock::now();
    return left.count() > 0 ? std::chrono::duration<double, std::milli>(left).count() : 0;
}

} // namespace tavo
