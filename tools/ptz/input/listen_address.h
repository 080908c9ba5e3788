// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
// Where a server of the tool listens (--listen, --script-port): an IP
// address and a port, "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:8080", or
// "localhost:8080". Only literal addresses and localhost: a name that a
// resolver answers is no promise about which interface is open.
#pragma once

#include <string>

#include "support/refusal.h"

namespace tavo {

struct ListenAddress {
    std::string host; // as the socket takes it: "127.0.0.1", "::1"
    int port = 0;     // 0: one the kernel picks
    bool ipv6 = false;
    bool loopback = false;    // 127.0.0.0/8 or ::1: reached from this machine alone
    bool unspecified = false; // 0.0.0.0 or ::, every address: no browser opens it
    // "127.0.0.1:8080", "[::1]:8080"
    std::string text() const;
    std::string with_port(int actual) const;
};

Expected<ListenAddress> parse_listen_address(const std::string &text);

} // namespace tavo
