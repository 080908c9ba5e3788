// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The session's log while it serves: the trace (or --json) on standard
// output as send writes it, and each call's record kept with its frames,
// decoded, for the request's acknowledgement and the panels' live view.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptz/session/session_log.h"

namespace tavo {

class PanelLog : public SessionLog {
public:
    PanelLog(std::ostream &out, bool json, std::string port, std::string line_settings);
    void heading(const std::string &what) override { trace_.heading(what); }
    void call(const CallRecord &call) override;
    void wait(std::chrono::milliseconds d) override { trace_.wait(d); }
    void problem(const std::string &line) override;

    struct Taken {
        nlohmann::ordered_json calls = nlohmann::ordered_json::array(); // {"record": ..., "frames": [...]}
        std::vector<std::string> problems;
    };
    // What was said since the last take.
    Taken take();

private:
    TraceLog trace_;
    std::string port_, line_;
    Taken kept_;
};

} // namespace tavo
