// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/panel_log.h"

#include "ptz/session/call_json.h"
#include "support/frame_decoder.h"

namespace tavo {

PanelLog::PanelLog(std::ostream &out, bool json, std::string port, std::string line_settings)
    : trace_(out, json, port, line_settings), port_(std::move(port)), line_(std::move(line_settings))
{
}

void PanelLog::call(const CallRecord &c)
{
    trace_.call(c);
    // Each frame is given twice, as hex and as a description, for the tabs. The record beside it
    // is what Control puts in its answers.
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const FrameBytes &bytes : c.frames) {
        Frame f;
        f.bytes = bytes;
        frames.push_back({{"hex", hex_bytes(bytes)}, {"text", describe(f)}});
    }
    kept_.calls.push_back({{"record", call_json(c, port_, line_)}, {"frames", std::move(frames)}});
}

void PanelLog::problem(const std::string &line)
{
    // The base class still handles the line; the copy kept here is what makes Control count the
    // request as failed.
    SessionLog::problem(line);
    kept_.problems.push_back(line);
}

PanelLog::Taken PanelLog::take()
{
    Taken out = std::move(kept_);
    // A moved-from object's content is unspecified, so it is reset: the next request must start
    // with nothing kept.
    kept_ = Taken{};
    return out;
}

} // namespace tavo
