// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// How the tool waits: for descriptors, for a time, or both, and always for
// the signal rule's wake descriptor, so that a signal is read here, where
// the tool can act on it, and one that came just before the wait is not
// missed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <poll.h>

namespace tavo {

using Clock = std::chrono::steady_clock;

// Why a wait ended. A stop asked for comes before a suspension asked for,
// and both before what the descriptors say: a stop is the end, and Ctrl-Z
// then Ctrl-C at once is not a suspension.
enum class Woke {
    Ready,   // a descriptor has something (its revents say what)
    TimeUp,  // until came
    Stop,    // a stop was asked for (also before the wait began)
    Suspend, // a job-control stop was asked for and not yet taken
};

// Waits until one of fds is ready or until comes (never, when unset).
Woke wait_for(pollfd *fds, size_t n, std::optional<Clock::time_point> until);
inline Woke wait_until(Clock::time_point until) { return wait_for(nullptr, 0, until); }

} // namespace tavo
