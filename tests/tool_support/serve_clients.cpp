// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "serve_clients.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace tooltest {
namespace {

// Starts the serve command as a child process, reads the ports it picked from its stderr, and
// talks to them over loopback as a WebSocket, a line-based or a plain HTTP client. The two client
// classes gather received bytes in in_, cut whole messages off its front and leave the rest for
// the next call. Waits count against one deadline, so a reply that comes in pieces cannot stretch
// them. A failed connection is recorded as a test failure and leaves descriptor -1, on which sends
// give false and reads give none.
int connect_loopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool send_all(int fd, const std::string &bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
        // otherwise SIGPIPE would end the whole test process.
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Reads what is there into in, waiting up to timeout_ms for the first byte; false at the end.
bool read_some(int fd, std::string &in, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    // A timeout gives true with in unchanged, so true does not mean that bytes came: callers look
    // at their deadline again.
    if (poll(&p, 1, timeout_ms) <= 0)
        return true;
    char buf[65536];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    in.append(buf, static_cast<size_t>(n));
    return true;
}

int remaining(std::chrono::steady_clock::time_point until)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Clamped at 0 because poll takes a negative timeout as waiting without end.
    return static_cast<int>(std::max<long>(0, left.count()));
}

} // namespace

Served start_serve(const std::string &port, const std::vector<std::string> &extra)
{
    // Port 0 lets the kernel pick a free port, so the number has to be read back from what serve
    // prints.
    std::vector<std::string> args = {"serve", "--port", port, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    Served s;
    s.child = std::make_unique<Child>(tool(args));
    const bool script = std::find(extra.begin(), extra.end(), "--script-port") != extra.end();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::regex panel("control panel: http://[^ \n]*:([0-9]+)/"), port_line("script port: .*:([0-9]+)");
    std::smatch m;
    while (std::chrono::steady_clock::now() < until) {
        s.child->read_for(20);
        const bool have_panel = std::regex_search(s.child->err, m, panel);
        if (have_panel)
            s.panel = std::stoi(m[1]);
        if (script && std::regex_search(s.child->err, m, port_line))
            s.script = std::stoi(m[1]);
        if (have_panel && (!script || s.script != 0))
            return s;
    }
    // Not fatal: the caller still gets the child, with 0 for a port that was not found.
    ADD_FAILURE() << "serve did not say where it listens: " << s.child->err;
    return s;
}

WsClient::WsClient(int port, std::vector<std::string> headers)
{
    fd_ = connect_loopback(port);
    if (fd_ < 0)
        return;
    const std::string here = "127.0.0.1:" + std::to_string(port);
    const auto has = [&](const std::string &name) {
        return std::any_of(headers.begin(), headers.end(), [&](const std::string &h) { return h.rfind(name, 0) == 0; });
    };
    if (!has("Host:"))
        headers.push_back("Host: " + here);
    if (!has("Origin:"))
        headers.push_back("Origin: http://" + here);
    std::string request = "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    for (const std::string &h : headers)
        request += h + "\r\n";
    send_all(fd_, request + "\r\n");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (in_.find("\r\n\r\n") == std::string::npos && remaining(until) > 0)
        if (!read_some(fd_, in_, remaining(until)))
            break;
    if (in_.rfind("HTTP/1.1 ", 0) == 0)
        status_ = std::stoi(in_.substr(9, 3));
    const size_t end = in_.find("\r\n\r\n");
    // What follows the blank line is kept, since the server's first frames may arrive in the same
    // read as its answer.
    in_ = end == std::string::npos ? "" : in_.substr(end + 4);
    closed_ = status_ != 101;
}

WsClient::~WsClient() { drop(); }

// Sends no close frame. With fd_ at -1 a second call, such as the destructor's, does nothing;
// messages already in in_ can still be taken with next.
void WsClient::drop()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    closed_ = true;
}

namespace {

// A client's frame: FIN, the opcode, masked as a browser masks.
std::string client_frame(int opcode, const std::string &payload)
{
    static std::mt19937 random(7);
    std::string f(1, static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    // The length takes the shortest of three forms: 5 bytes give 0x85, 300 give 0xFE 0x01 0x2C,
    // and from 65536 on 0xFF is followed by eight bytes, highest first. The 0x80 bit says that a
    // mask follows.
    if (n < 126) {
        f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
        f += static_cast<char>(0x80 | 126);
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xff);
    } else {
        f += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += static_cast<char>((n >> shift) & 0xff);
    }
    char mask[4];
    for (char &m : mask)
        m = static_cast<char>(random());
    f.append(mask, 4);
    for (size_t i = 0; i < n; ++i)
        f += static_cast<char>(payload[i] ^ mask[i % 4]);
    return f;
}

} // namespace

bool WsClient::send_text(const std::string &text) { return fd_ >= 0 && send_all(fd_, client_frame(1, text)); }

bool WsClient::fill(int timeout_ms)
{
    if (fd_ < 0 || !read_some(fd_, in_, timeout_ms)) {
        closed_ = true;
        return false;
    }
    return true;
}

// Buffered frames are decoded before the connection or the clock is looked at, so a message that
// came before the server closed is still returned, even with timeout_ms 0. Text that is not JSON
// makes parse throw.
std::optional<nlohmann::json> WsClient::next(int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (in_.size() >= 2) {
            const auto b = [&](size_t i) { return static_cast<unsigned char>(in_[i]); };
            size_t header = 2, n = b(1) & 0x7f;
            if (n == 126 && in_.size() >= 4) {
                n = (b(2) << 8) | b(3);
                header = 4;
            } else if (n == 127 && in_.size() >= 10) {
                n = 0;
                for (size_t i = 2; i < 10; ++i)
                    n = (n << 8) | b(i);
                header = 10;
            }
            // While the extended length has not fully arrived, n is still the marker 126 or 127
            // and header still 2, so more is read first. With 0x7E 0x01 0x2C and one byte before
            // them, n becomes 300 and the frame is whole at 304 bytes.
            if ((n < 126 || header > 2) && in_.size() >= header + n) {
                const int opcode = b(0) & 0x0f;
                const std::string payload = in_.substr(header, n);
                in_.erase(0, header + n);
                if (opcode == 8) {
                    closed_ = true;
                    return std::nullopt;
                }
                // A ping is answered with a pong carrying the same payload, and the search for a
                // text message goes on.
                if (opcode == 9)
                    send_all(fd_, client_frame(10, payload));
                if (opcode == 1)
                    return nlohmann::json::parse(payload);
                continue;
            }
        }
        if (closed_ || remaining(until) == 0 || !fill(remaining(until)))
            return std::nullopt;
    }
}

// Messages of other types are taken off and lost, so the order of calls matters. The timeout
// covers all of them together; at 0 nothing is looked at, not even what is buffered.
std::optional<nlohmann::json> WsClient::next_of(const std::string &type, int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (remaining(until) > 0) {
        auto m = next(remaining(until));
        if (!m)
            return std::nullopt;
        if (m->is_object() && m->count("type") == 1 && m->at("type") == nlohmann::json(type))
            return m;
    }
    return std::nullopt;
}

LineClient::LineClient(int port) : fd_(connect_loopback(port)) {}
LineClient::~LineClient() { drop(); }

void LineClient::drop()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool LineClient::send_line(const std::string &line) { return send(line + "\n"); }

bool LineClient::send(const std::string &bytes) { return fd_ >= 0 && send_all(fd_, bytes); }

// Takes one line; further lines, or half a line when time runs out, stay in in_ for the next call.
std::optional<nlohmann::json> LineClient::reply(int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (in_.find('\n') == std::string::npos && remaining(until) > 0)
        if (fd_ < 0 || !read_some(fd_, in_, remaining(until)))
            return std::nullopt;
    const size_t end = in_.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const std::string line = in_.substr(0, end);
    in_.erase(0, end + 1);
    return nlohmann::json::parse(line);
}

std::pair<int, std::string> http_get(int port, const std::string &path, const std::vector<std::string> &headers)
{
    const int fd = connect_loopback(port);
    if (fd < 0)
        return {0, ""};
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    bool host = false;
    for (const std::string &h : headers) {
        request += h + "\r\n";
        host = host || h.rfind("Host:", 0) == 0;
    }
    if (!host)
        request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    send_all(fd, request + "Connection: close\r\n\r\n");
    std::string in;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Connection: close lets the end of the connection mark the end of the response, so no
    // Content-Length is read; a server that stays connected costs the full 3 seconds.
    while (remaining(until) > 0 && read_some(fd, in, remaining(until))) {
    }
    close(fd);
    const int status = in.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(in.substr(9, 3)) : 0;
    const size_t end = in.find("\r\n\r\n");
    return {status, end == std::string::npos ? "" : in.substr(end + 4)};
}

} // namespace tooltest
