// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// The script port: a TCP port where each line is a request in the grammar
// of `run`, and each gets one JSON line back. Plain sockets on the tool's
// own thread, polled where the session waits; a client that does not read
// its replies is let go once they pile up, never waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "ptz/input/listen_address.h"
#include "ptz/input/script_lines.h"
#include "support/refusal.h"

namespace tavo {

struct ScriptEvent {
    enum class Kind { Opened, Line, Closed };
    Kind kind;
    uint64_t client;
    LineCutter::Line line{0, "", false}; // Line
    std::string peer;                    // Opened: "127.0.0.1:40312"
};

class ScriptPort {
public:
    static Expected<std::unique_ptr<ScriptPort>> listen(const ListenAddress &where, size_t most_clients);
    ~ScriptPort();
    ScriptPort(const ScriptPort &) = delete;
    ScriptPort &operator=(const ScriptPort &) = delete;

    int port() const { return port_; }
    // Its descriptors, added to fds; read() takes the same fds back after the wait.
    void descriptors(std::vector<pollfd> &fds);
    std::vector<ScriptEvent> read(const std::vector<pollfd> &fds);
    void reply(uint64_t client, const std::string &line);
    // What is queued written out, for at most within; then every client is closed.
    void close_all(std::chrono::milliseconds within);

private:
    struct Client;
    ScriptPort(int fd, int port, size_t most);
    void accept_clients(std::vector<ScriptEvent> &events);
    bool read_client(Client &c, std::vector<ScriptEvent> &events); // false: gone
    bool flush(Client &c);                                         // false: gone
    int listen_fd_;
    int port_;
    size_t most_;
    size_t first_ = 0; // where descriptors() put the listening socket
    uint64_t next_id_ = 1;
    std::vector<std::unique_ptr<Client>> clients_;
};

} // namespace tavo
