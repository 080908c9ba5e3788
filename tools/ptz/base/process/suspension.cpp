// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/process/suspension.h"

#include <csignal>

#include "ptz/base/process/last_resort.h"
#include "ptz/base/process/output.h"
#include "ptz/base/process/signal_rule.h"

namespace tavo {

void suspend_process()
{
    let_output_out(std::chrono::seconds(1));
    suspension_taken();
    if (stop_requested())
        return;
    lend_terminal_to_user();
    (void)raise(SIGSTOP);
    // cppcheck-suppress unreachableCode ; raise(SIGSTOP) returns once the tool is continued
    take_terminal_back();
}

} // namespace tavo
