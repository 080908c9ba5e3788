// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/base/module_calls.h"

#include <chrono>
#include <cstdio>

#include "ptz/base/held_port.h"
#include "ptz/base/process/call_deadline.h"
#include "ptz/base/process/output.h"

namespace tavo {

std::string call_text(const CallRecord &c)
{
    const std::string name = entry_point_name(c.call);
    if (c.call == Call::SetAddress)
        return name + "(" + std::to_string(c.fd) + ", " + std::to_string(c.argument) + ")";
    if (c.call != Call::SetMove && c.call != Call::SetControl)
        return name + "(" + std::to_string(c.argument) + ")";
    char bits[16];
    (void)std::snprintf(bits, sizeof bits, "0x%04X", static_cast<uint32_t>(c.argument));
    return name + "(" + bits + ")";
}

Expected<std::unique_ptr<ModuleCalls>> ModuleCalls::open(const ModuleApi &api)
{
    // The tool's own stderr is kept before descriptor 2 first catches the
    // module's.
    keep_own_stderr();
    auto caught = ModuleStderr::open();
    if (!caught)
        return caught.refusal();
    if (const auto deadline = prepare_call_deadlines(); !deadline)
        return deadline.refusal();
    return std::unique_ptr<ModuleCalls>(new ModuleCalls(api, std::move(*caught)));
}

CallRecord ModuleCalls::call(Call which, int32_t argument, const CallLine &line)
{
    CallRecord rec{which, argument};
    if (!caught_->catch_lines()) {
        // Not made: a failure the module might report would go unseen.
        rec.result = -1;
        rec.module_stderr = "tavo-ptz: the module's messages could not be caught; the call was not made\n";
        return rec;
    }
    const auto start = std::chrono::steady_clock::now();
    {
        // Descriptor 0 is no line: the module writes nothing to it. A call
        // with no line still has its deadline, as if it had one.
        const bool writes = line.fd > 0;
        CallDeadline deadline(writes ? line.fd : -1,
                              line_deadline(writes ? queued_bytes(line.fd) : 0, line.character_ms));
        bool threw = false;
        rec.began = std::chrono::steady_clock::now();
        try {
            if (which == Call::SetAddress) {
                rec.fd = line.fd;
                rec.result = api_.set_address(line.fd, argument);
            } else {
                rec.result = api_.one_value(which)(argument);
            }
        } catch (...) {
            // Out of a C interface: a fault of the module's, and the frames
            // it meant may have gone out in part.
            threw = true;
            rec.result = -1;
        }
        rec.line_held = writes && deadline.finish();
        if (threw) {
            rec.module_stderr = caught_->release() + "tavo-ptz: the module threw an exception out of the call\n";
            rec.blocked_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return rec;
        }
    }
    rec.blocked_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rec.module_stderr = caught_->release();
    if (caught_->lost())
        // A failure it reported may be among what was lost.
        rec.module_stderr += "tavo-ptz: the module's messages could not be caught (its standard error was closed "
                             "or replaced in the call)\n";
    return rec;
}

} // namespace tavo
