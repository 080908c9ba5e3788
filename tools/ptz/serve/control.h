// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Who drives, and how a hold ends. Every client's requests run in order on
// the one session, from the tool's one thread: a stop is never overtaken.
// One client controls at a time (the first tab, or a script client while
// no tab does); the others watch, and a tab can take control, which stops
// the cameras first and tells the one that had it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ptz/input/panel_messages.h"
#include "ptz/input/script_lines.h"
#include "ptz/input/site_file.h"
#include "ptz/serve/lease.h"
#include "ptz/serve/panel_log.h"
#include "ptz/session/session.h"

namespace tavo {

struct ControlLimits {
    std::chrono::milliseconds lease{300};       // a tab's hold without renewal
    std::chrono::milliseconds renew{100};       // how often the page renews it
    std::chrono::milliseconds hold_limit{10000}; // the longest a script's hold or timed request lasts
    double messages_per_second = 40;            // a tab's, beyond which its messages are refused
};

// Where Control's words go: a tab's WebSocket, or a script client's socket.
class Replies {
public:
    virtual ~Replies() = default;
    virtual void send(ClientKey to, const std::string &line) = 0;
};

class Control {
public:
    Control(Session &session, PanelLog &log, const Site *site, Replies &out, ControlLimits limits);

    void opened(ClientKey c, const std::string &peer);
    void closed(ClientKey c);
    void panel_message(ClientKey from, const std::string &text);
    void script_line(ClientKey from, const LineCutter::Line &line);
    // A lease lapsed ends its hold; a suspension has stopped the cameras.
    void tick();
    std::optional<Clock::time_point> next_deadline() const { return lease_.deadline(); }
    // The state to every tab whose view of it changed.
    void publish_state();
    // Every client told that the server ends, and why.
    void bye(const std::string &why);

private:
    struct Client {
        std::string label;
        double tokens = 0;
        Clock::time_point filled{};
        Clock::time_point last_refusal{};
        std::string shown; // the last state it was sent
    };
    struct Outcome {
        bool ok = true;
        nlohmann::ordered_json calls = nlohmann::ordered_json::array();
        std::vector<std::string> problems;
        std::string error;
    };
    // reason: given for a request the tool makes by itself (see Session::make).
    bool made(ClientKey by, const Request &r, const std::string &why, Outcome &out, const std::string &reason = "");
    void end_hold(const std::string &why, Outcome &out);
    void hold_drive(ClientKey from, double pan, double tilt, Outcome &out);
    void hold_lens(ClientKey from, LensDrive drive, Outcome &out);
    void take(ClientKey from, Outcome &out);
    bool allowed(ClientKey from, Client &c, const PanelMessage &m);
    void act(ClientKey from, const PanelMessage &m, Outcome &out);
    Expected<Request> targeted(const PanelMessage &m) const;
    void script_request(ClientKey from, const Request &r, Outcome &out);
    void ack(ClientKey to, const std::optional<int64_t> &id, const std::string &op, const Outcome &out);
    void to_tabs(const nlohmann::ordered_json &message);
    std::string label(ClientKey c) const;

    Session &session_;
    PanelLog &log_;
    const Site *site_;
    Replies &out_;
    ControlLimits limits_;
    Lease lease_;
    std::optional<ClientKey> controller_;
    std::map<ClientKey, Client> clients_;
    unsigned suspensions_ = 0;
};

} // namespace tavo
