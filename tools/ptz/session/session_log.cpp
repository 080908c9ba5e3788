// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/session/session_log.h"

#include <cmath>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ptz/session/call_json.h"
#include "ptz/base/process/reporter.h"

namespace tavo {

// Writes each call a session makes as a text trace or as one JSON object. In JSON mode
// TraceLog::call builds the object through call_json; otherwise it prints the call, its result and
// the module's stderr. Headings and waits go out in text mode only, so a JSON reader meets nothing
// but call objects.
nlohmann::ordered_json call_json(const CallRecord &c, const std::string &port, const std::string &line)
{
    // Keys are written in the order they are assigned here.
    nlohmann::ordered_json o;
    if (c.reason.empty()) {
        o["request"] = c.request;
    } else {
        o["request"] = nullptr;
        o["reason"] = c.reason;
    }
    o["entry_point"] = entry_point_name(c.call);
    if (c.call == Call::SetAddress)
        o["fd"] = c.fd;
    o["argument"] = c.argument;
    o["result"] = c.result;
    o["module_stderr"] = c.module_stderr;
    // Rounds to three decimals: 12.34567 becomes 12345.67, then 12346, and is stored as 12.346.
    o["blocked_ms"] = std::round(c.blocked_ms * 1000.0) / 1000.0;
    if (c.line_held)
        o["line_held"] = true;
    if (c.reason == kBindReason) {
        o["port"] = port;
        o["line"] = line;
    }
    return o;
}

void SessionLog::problem(const std::string &line) { say(line); }

// The stream is held by reference and must outlive the log.
TraceLog::TraceLog(std::ostream &out, bool json, std::string port, std::string line_settings)
    : out_(out), json_(json), port_(std::move(port)), line_settings_(std::move(line_settings))
{
}

// Out before its call: a call that never returns leaves it said.
void TraceLog::heading(const std::string &what)
{
    if (!json_)
        out_ << "> " << what << std::endl;
}

void TraceLog::call(const CallRecord &c)
{
    const bool bind = c.reason == kBindReason;
    if (!json_) {
        out_ << call_text(c) << " = " << c.result;
        if (bind)
            out_ << "  [" << port_ << ", " << line_settings_ << "]";
        out_ << "\n";
        // Empty stderr prints no line, and a final newline adds no blank one.
        std::istringstream said(c.module_stderr);
        for (std::string line; std::getline(said, line);)
            out_ << "  module: " << line << "\n";
        out_.flush();
        return;
    }
    // Newlines inside strings are escaped by dump, so each object stays on one line.
    const nlohmann::ordered_json o = call_json(c, port_, line_settings_);
    // A port named in bytes that are no UTF-8 is shown with U+FFFD for them.
    out_ << o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

void TraceLog::wait(std::chrono::milliseconds d)
{
    if (!json_)
        out_ << "wait " << d.count() << " ms" << std::endl;
}

} // namespace tavo
