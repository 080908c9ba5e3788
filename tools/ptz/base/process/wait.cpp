// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/wait.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "ptz/base/process/signal_rule.h"

namespace tavo {

// The wake descriptor goes first in the polled set and the caller's n descriptors follow it. Both
// flags are read at the top of each turn, so every way round the loop checks them again; fds is
// written only when one of its descriptors reported something.
Woke wait_for(pollfd *fds, size_t n, std::optional<Clock::time_point> until)
{
    std::vector<pollfd> all{{signal_wake_fd(), POLLIN, 0}};
    if (n > 0)
        all.insert(all.end(), fds, fds + n);
    for (;;) {
        if (stop_requested())
            return Woke::Stop;
        if (suspension_asked())
            return Woke::Suspend;
        int timeout = -1;
        if (until) {
            // Rounded up: with 0.4 ms left the poll gets 1 ms, where rounding down would report
            // TimeUp early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            if (left <= 0)
                return Woke::TimeUp;
            // Capped to fit an int; a longer wait goes round again.
            timeout = static_cast<int>(std::min<long long>(left, 1000000));
        }
        for (pollfd &p : all)
            p.revents = 0;
        const int ready = poll(all.data(), all.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return Woke::Stop; // nothing to wait with: end rather than spin
        if (all[0].revents != 0)
            drain_signal_wakes();
        if (ready > 0 && std::any_of(all.begin() + 1, all.end(), [](const pollfd &p) { return p.revents != 0; })) {
            std::copy(all.begin() + 1, all.end(), fds);
            if (!stop_requested() && !suspension_asked())
                return Woke::Ready;
        }
    }
}

} // namespace tavo
