// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/script_port.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tavo {

namespace {

// Replies a client has not taken before it is let go: far more than any
// script that reads them holds back.
constexpr size_t kMostUnread = size_t{256} * 1024;

// Gives the far end as text for the Opened event. IPv6 goes in brackets so that the colon before
// the port cannot be read as part of the address: loopback with port 40312 becomes [::1]:40312.
// Ports are held in network byte order, hence ntohs.
std::string peer_of(const sockaddr_storage &a)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET6) {
        const auto &six = reinterpret_cast<const sockaddr_in6 &>(a);
        inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(six.sin6_port));
    }
    const auto &four = reinterpret_cast<const sockaddr_in &>(a);
    inet_ntop(AF_INET, &four.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(four.sin_port));
}

} // namespace

struct ScriptPort::Client {
    int fd;
    uint64_t id;
    LineCutter cutter;
    std::string out;
    size_t slot = 0; // where descriptors() put it
};

ScriptPort::ScriptPort(int fd, int port, size_t most) : listen_fd_(fd), port_(port), most_(most) {}

Expected<std::unique_ptr<ScriptPort>> ScriptPort::listen(const ListenAddress &where, size_t most_clients)
{
    sockaddr_storage a{};
    socklen_t size = 0;
    if (where.ipv6) {
        auto &six = reinterpret_cast<sockaddr_in6 &>(a);
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(static_cast<uint16_t>(where.port));
        inet_pton(AF_INET6, where.host.c_str(), &six.sin6_addr);
        size = sizeof six;
    } else {
        auto &four = reinterpret_cast<sockaddr_in &>(a);
        four.sin_family = AF_INET;
        four.sin_port = htons(static_cast<uint16_t>(where.port));
        inet_pton(AF_INET, where.host.c_str(), &four.sin_addr);
        size = sizeof four;
    }
    const int fd = socket(a.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&a), size) != 0 || ::listen(fd, 16) != 0) {
        // The reason is taken before close, which may set errno itself.
        const std::string why = std::generic_category().message(errno);
        if (fd >= 0)
            close(fd);
        return Refusal{Refused::Unusable, "cannot listen on " + where.text() + ": " + why};
    }
    // Asks the kernel which port was bound: with port 0 in the request it picks a free one, and
    // port() must tell the real number.
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size);
    const int bound = ntohs(where.ipv6 ? reinterpret_cast<sockaddr_in6 &>(a).sin6_port
                                       : reinterpret_cast<sockaddr_in &>(a).sin_port);
    return std::unique_ptr<ScriptPort>(new ScriptPort(fd, bound, most_clients));
}

ScriptPort::~ScriptPort()
{
    for (const auto &c : clients_)
        close(c->fd);
    close(listen_fd_);
}

// Must be called anew before each wait, since clients come and go and each one's slot is only good
// for this fds. POLLOUT is asked for only while replies are queued; an idle socket is nearly
// always writable and would end every wait at once.
void ScriptPort::descriptors(std::vector<pollfd> &fds)
{
    first_ = fds.size();
    fds.push_back({listen_fd_, POLLIN, 0});
    for (const auto &c : clients_) {
        c->slot = fds.size();
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    }
}

// Takes every waiting connection until accept4 has no more to give, which the non-blocking
// listener reports as an error. Ids count up and are not used again, so a late reply cannot reach
// a newer client that got the same descriptor.
void ScriptPort::accept_clients(std::vector<ScriptEvent> &events)
{
    for (;;) {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr *>(&a), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A client over the limit is still accepted, so that it can be told why; left in the
        // backlog it would keep the listener readable and wake each wait.
        if (clients_.size() >= most_) {
            const std::string no = "{\"ok\":false,\"error\":\"too many script clients\"}\n";
            const ssize_t told = send(fd, no.data(), no.size(), MSG_NOSIGNAL); // at most, it is told
            (void)told;
            close(fd);
            continue;
        }
        const int on = 1;
        // Replies are short single lines, so they are sent at once and not held back to be joined
        // with later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        clients_.push_back(std::make_unique<Client>(Client{fd, next_id_++, {}, {}, 0}));
        events.push_back({ScriptEvent::Kind::Opened, clients_.back()->id, {0, "", false}, peer_of(a)});
    }
}

// Reads at most one buffer per call, so one busy client does not hold up the others; poll reports
// the rest on the next wait. One read may end several lines or none, and the cutter keeps the
// unfinished part between calls.
bool ScriptPort::read_client(Client &c, std::vector<ScriptEvent> &events)
{
    char buf[4096];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0) {
        // Text left without a line end when the connection ends is still passed on, marked cut_off
        // so that its receiver can tell it from a whole line.
        if (auto last = c.cutter.finish()) {
            last->cut_off = true;
            events.push_back({ScriptEvent::Kind::Line, c.id, *last, ""});
        }
        return false;
    }
    for (LineCutter::Line &line : c.cutter.feed(buf, static_cast<size_t>(n)))
        events.push_back({ScriptEvent::Kind::Line, c.id, std::move(line), ""});
    return true;
}

// Sends until the queue is empty or the socket is full. A full socket counts as true: the rest
// stays in out, and descriptors() then asks for POLLOUT to go on with it.
bool ScriptPort::flush(Client &c)
{
    while (!c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        c.out.erase(0, static_cast<size_t>(n));
    }
    return true;
}

std::vector<ScriptEvent> ScriptPort::read(const std::vector<pollfd> &fds)
{
    std::vector<ScriptEvent> events;
    std::vector<std::unique_ptr<Client>> kept;
    for (auto &c : clients_) {
        // The slot is trusted only if it still holds this client's descriptor; otherwise the
        // client counts as not ready and is simply kept.
        const short ready = c->slot < fds.size() && fds[c->slot].fd == c->fd ? fds[c->slot].revents : short{0};
        bool alive = true;
        // A hang-up or an error also goes through recv, which reports the end and lets the last
        // unfinished line out before Closed.
        if ((ready & (POLLIN | POLLHUP | POLLERR)) != 0)
            alive = read_client(*c, events);
        if (alive && (ready & POLLOUT) != 0)
            alive = flush(*c);
        if (alive) {
            kept.push_back(std::move(c));
            continue;
        }
        events.push_back({ScriptEvent::Kind::Closed, c->id, {0, "", false}, ""});
        close(c->fd);
    }
    clients_ = std::move(kept);
    // New clients are taken last: they have no slot in this fds, and the places of clients that
    // just left already count as free under the limit.
    if (first_ < fds.size() && fds[first_].fd == listen_fd_ && (fds[first_].revents & POLLIN) != 0)
        accept_clients(events);
    return events;
}

// Queues the line and tries to send it right away. An unknown id does nothing, as the client may
// have left before its answer was ready. The client is not removed here but by read(), so Closed
// is reported in one place.
void ScriptPort::reply(uint64_t client, const std::string &line)
{
    for (auto &c : clients_) {
        if (c->id != client)
            continue;
        c->out += line + "\n";
        // A client that takes no replies is shut out; its next read sees the end.
        if (!flush(*c) || c->out.size() > kMostUnread) {
            c->out.clear();
            shutdown(c->fd, SHUT_RDWR);
        }
    }
}

void ScriptPort::close_all(std::chrono::milliseconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    for (auto &c : clients_) {
        // The deadline is shared by all clients, not given to each. flush runs before the clock is
        // looked at, so even a client reached after the deadline gets one try.
        while (!c->out.empty() && flush(*c) && !c->out.empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Ends only the sending side, so the client reads the queued replies and then the end; the
        // descriptors themselves are closed by the destructor.
        shutdown(c->fd, SHUT_WR);
    }
}

} // namespace tavo
