// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// How the tool calls into the module: what the module says on stderr is
// caught (in memory), a call that writes to the line must be done within
// the line's deadline, and how long it held the caller is timed. Set up
// before a port is opened, so that no call is made unwatched.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "support/entry_points.h"
#include "support/frame_decoder.h"
#include "support/module_loader.h"
#include "support/module_stderr.h"
#include "support/refusal.h"

namespace tavo {

// One call made: which entry point, its argument, its result and what the
// module said on stderr, and what it was made for.
struct CallRecord {
    Call call;
    int32_t argument;
    int32_t result = 0;
    std::string module_stderr{};
    double blocked_ms = 0; // how long the call held the caller
    std::chrono::steady_clock::time_point began{}; // when the module was entered
    int32_t fd = -1;       // ptz_set_address only: the descriptor bound
    // The line took nothing within its deadline: the call's frames may be
    // cut short, and the line is given up on.
    bool line_held = false;
    std::string request{}; // the request as typed, or empty when the tool made it by itself
    std::string reason{};  // why the tool made it ("bind", "stop at the end: ..."), or empty
    std::vector<FrameBytes> frames{}; // what the call puts on the line, as the bench's model has it
};

// How a call is written in the trace: "ptz_set_move(0x0001)",
// "ptz_set_address(7, 1)".
std::string call_text(const CallRecord &call);

// The line a call writes to: its descriptor and how long a character takes
// on it (0 when unknown).
struct CallLine {
    int fd = -1;
    double character_ms = 0;
};

class ModuleCalls {
public:
    // The capture of the module's stderr and the line's deadline watch. A
    // refusal (Failed) when either cannot be had: then no call is made.
    static Expected<std::unique_ptr<ModuleCalls>> open(const ModuleApi &api);

    // Makes one call (ptz_set_address binds line.fd); the record has no
    // request or reason yet.
    CallRecord call(Call which, int32_t argument, const CallLine &line);
    const ModuleApi &api() const { return api_; }

private:
    ModuleCalls(const ModuleApi &api, std::unique_ptr<ModuleStderr> caught) : api_(api), caught_(std::move(caught)) {}
    const ModuleApi &api_;
    std::unique_ptr<ModuleStderr> caught_;
};

} // namespace tavo
