// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The deadline of a call into the module. The module writes each byte with
// a blocking write and writes it again when a signal interrupts it, so a
// line that takes nothing (its output held by flow control, an adapter that
// has stopped) would hold the call for ever. While a CallDeadline lives:
// - the call must be done within `within`; past that the line is made
//   non-blocking and the calling thread's write interrupted, so the write
//   the module retries fails at once (EAGAIN) and the call returns;
// - past twice `within` the module is stuck in a loop of its own: the last
//   resort gives the port back, says so, and the tool exits with 1;
// - every other signal but a fault waits, pending, until the call returns,
//   so that none cuts the module's pauses short.
// A thread of the tool's own keeps the time on a timer descriptor, which no
// signal mask of the module's can hold up, and which it reads only when the
// time has run out: arming and disarming wake nobody. One call at a time.
#pragma once

#include <chrono>
#include <csignal>

#include "support/refusal.h"

namespace tavo {

// Starts the thread and its timer, once (the signal rule first): a refusal
// (Failed) when either cannot be had. Until then no deadline is kept.
Expected<Done> prepare_call_deadlines();

class CallDeadline {
public:
    // fd: the line the call writes to, or -1 for none.
    CallDeadline(int fd, std::chrono::microseconds within);
    ~CallDeadline() { finish(); }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;
    // Once the call is done: disarms it, lets the signals in, and says
    // whether the line was given up on (fd is non-blocking from then on).
    bool finish();

private:
    sigset_t before_{};
    bool armed_ = false;
    bool unblocked_ = false;
};

} // namespace tavo
