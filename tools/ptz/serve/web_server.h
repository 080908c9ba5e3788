// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The control panel's HTTP and WebSocket side, on civetweb's threads: the
// page, the login page, and a WebSocket a browser tab. Nothing here drives
// a camera: what the tabs say is queued for the tool's one thread, which
// reads it when wake_fd() is readable, and what the tool says to them is
// written by a thread of each tab's own, so that a tab that reads slowly
// never holds up a stop.
//
// Who gets in: a Host that is an address, localhost or the address listened
// on (a name that some resolver turned into this machine's address is a
// page of elsewhere); a WebSocket's Origin, when it has one, the page's
// own; and, where a token is set, the token, from the login's cookie.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ptz/input/listen_address.h"
#include "support/refusal.h"

namespace tavo {

struct WebOptions {
    ListenAddress listen;
    std::optional<std::string> token; // asked of every request when set
    size_t most_tabs = 64;            // WebSockets at once
    size_t outbox = 512;              // messages queued for a tab before it is let go as too slow
};

struct WebEvent {
    enum class Kind { Opened, Message, Closed };
    Kind kind;
    uint64_t tab;
    std::string text; // Message: as sent (too long: cut after the longest taken, plus one); Opened: the peer
};

class WebServer {
public:
    // Whether civetweb can listen there at all: Debian builds it without IPv6.
    static Expected<Done> can_listen(const ListenAddress &where);
    static Expected<std::unique_ptr<WebServer>> start(const WebOptions &options);
    ~WebServer(); // every tab closed, civetweb's threads ended
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const;
    int wake_fd() const;
    std::vector<WebEvent> take_events();
    void send(uint64_t tab, const std::string &text);
    // Each tab's queue written out, for at most within; then every tab is closed.
    void close_all(std::chrono::milliseconds within);

    struct Impl;

private:
    explicit WebServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace tavo
