// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// What a session says as it goes: each request as typed or each thing the
// tool does by itself, every call made, and the lines for stderr. A front
// end gives its own log (the joystick keeps the trace on its screen, the
// demo checks each call against the bench's model).
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "ptz/base/module_calls.h"

namespace tavo {

class SessionLog {
public:
    virtual ~SessionLog() = default;
    // Something the session is about to do: a request as typed, or what the
    // tool does by itself ("stop at the end: camera 1 was left moving").
    virtual void heading(const std::string &what) = 0;
    // A call made, with the request or reason it was made for.
    virtual void call(const CallRecord &call) = 0;
    virtual void wait(std::chrono::milliseconds d) = 0;
    // A line for stderr (a refusal, a failure, a warning), through say().
    virtual void problem(const std::string &line);
};

// The reason of the call that binds the session's first camera.
inline constexpr const char *kBindReason = "bind";

// The log of send, run and the pad: the text trace, or a JSON object a
// call, on out; problems on stderr. The trace is flushed after each call.
class TraceLog : public SessionLog {
public:
    TraceLog(std::ostream &out, bool json, std::string port, std::string line_settings);
    void heading(const std::string &what) override;
    void call(const CallRecord &call) override;
    void wait(std::chrono::milliseconds d) override;

private:
    std::ostream &out_;
    bool json_;
    std::string port_, line_settings_;
};

} // namespace tavo
