// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Clients of tavo-ptz serve, as a browser's WebSocket and a script's TCP
// connection are on the wire, for the tests: each on loopback, every wait
// bounded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "process.h"

namespace tooltest {

// serve started on a camera's port with extra options; its panel and
// script ports read from what it prints.
struct Served {
    std::unique_ptr<Child> child;
    int panel = 0, script = 0;
};
Served start_serve(const std::string &port, const std::vector<std::string> &extra);

// A WebSocket on /ws of 127.0.0.1:port, asked for with these headers (Host
// and Origin are the page's own unless given).
class WsClient {
public:
    WsClient(int port, std::vector<std::string> headers = {});
    ~WsClient();
    WsClient(const WsClient &) = delete;
    WsClient &operator=(const WsClient &) = delete;
    int status() const { return status_; } // the HTTP status of the upgrade (101: taken)
    bool send_text(const std::string &text);
    bool send_json(const nlohmann::json &message) { return send_text(message.dump()); }
    // The next text message, or none once timeout_ms pass or the server closes.
    std::optional<nlohmann::json> next(int timeout_ms = 3000);
    // The next message of this type, skipping others.
    std::optional<nlohmann::json> next_of(const std::string &type, int timeout_ms = 3000);
    bool closed() const { return closed_; }
    void drop(); // gone without a word, as a killed browser's socket

private:
    bool fill(int timeout_ms);
    int fd_ = -1;
    int status_ = 0;
    bool closed_ = false;
    std::string in_;
};

// A script port client: a line out, a JSON line back.
class LineClient {
public:
    explicit LineClient(int port);
    ~LineClient();
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;
    bool send_line(const std::string &line); // with its newline
    bool send(const std::string &bytes);     // as they are
    std::optional<nlohmann::json> reply(int timeout_ms = 3000);
    void drop();

private:
    int fd_ = -1;
    std::string in_;
};

// GET path on 127.0.0.1:port with headers: the status and the body.
std::pair<int, std::string> http_get(int port, const std::string &path, const std::vector<std::string> &headers = {});

} // namespace tooltest
