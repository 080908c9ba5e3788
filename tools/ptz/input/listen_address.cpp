// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/input/listen_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

#include "ptz/input/numbers.h"

namespace tavo {

// Splits ADDRESS:PORT text into a literal IP address and a port, and writes the pair back in the
// same form. The parser strips the brackets of an IPv6 host and keeps them as the ipv6 flag, from
// which with_port puts them back.
std::string ListenAddress::with_port(int actual) const
{
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(actual);
}

std::string ListenAddress::text() const { return with_port(port); }

Expected<ListenAddress> parse_listen_address(const std::string &text)
{
    const auto bad = [&](const std::string &why) {
        return Refusal{Refused::Malformed, "\"" + text + "\" is no ADDRESS:PORT to listen on: " + why};
    };
    // The last colon marks the port, as an IPv6 host has colons of its own: "[::1]:8080" gives
    // "[::1]" and "8080".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return bad("no port (127.0.0.1:8080, [::1]:8080)");
    ListenAddress a;
    a.host = text.substr(0, colon);
    if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') {
        a.host = a.host.substr(1, a.host.size() - 2);
        a.ipv6 = true;
    }
    const auto port = parse_integer(text.substr(colon + 1), 0, 65535);
    if (!port)
        return bad("the port: " + port.refusal().text);
    a.port = static_cast<int>(*port);
    // inet_pton takes no names, so localhost becomes a literal first.
    if (a.host == "localhost" && !a.ipv6)
        a.host = "127.0.0.1";
    if (a.ipv6) {
        in6_addr six{};
        if (inet_pton(AF_INET6, a.host.c_str(), &six) != 1)
            return bad("not an IPv6 address in brackets");
        a.loopback = IN6_IS_ADDR_LOOPBACK(&six);
        a.unspecified = IN6_IS_ADDR_UNSPECIFIED(&six);
        return a;
    }
    in_addr four{};
    if (inet_pton(AF_INET, a.host.c_str(), &four) != 1)
        return bad("not an IPv4 address (an IPv6 one goes in brackets; a host name is not taken)");
    a.loopback = (ntohl(four.s_addr) >> 24) == 127;
    a.unspecified = four.s_addr == htonl(INADDR_ANY);
    return a;
}

} // namespace tavo
