// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/suspension.h"

#include <csignal>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/signal_rule.h"

namespace tavo {

Suspended suspend_process()
{
    let_output_out(std::chrono::seconds(1));
    suspension_taken();
    Suspended s;
    if (stop_requested())
        return s;
    lend_terminal_to_user();
    const auto at = Clock::now();
    // raise() returns here once the tool is continued.
    (void)raise(SIGSTOP);
    s.stopped = true;
    s.stopped_for = Clock::now() - at;
    take_terminal_back();
    return s;
}

} // namespace tavo
