// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/web_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <civetweb.h>

#include "ptz/input/access_token.h"
#include "ptz/input/panel_messages.h"
#include "ptz/serve/page_files.h"

namespace tavo {

namespace {

// Serves the control panel's pages over HTTP and carries its messages over WebSockets, between
// civetweb's threads and the tool's own thread. Requests pass a Host check and, where one is set,
// a token check before a page or a socket is given. What a tab says is posted to a shared event
// list with a wake on an eventfd, and the tool's thread collects it with take_events. What the
// tool says goes into the tab's queue, which a writer thread per tab empties, so a slow browser
// does not hold up the session. The tab map and the event list have a mutex each, and so has every
// tab.
constexpr const char *kCookie = "tavo_ptz_token";

// One browser tab's WebSocket: what the tool has said to it, written out by
// its own thread.
struct Tab {
    uint64_t id = 0;
    mg_connection *conn = nullptr;
    // Guards outbox, closing, busy and hang_up. Where tabs_m is needed as well, it is taken first.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> outbox;
    // busy means a message has left outbox but is still being written, so an empty outbox alone
    // does not mean that all is sent. closing makes the writer end and the queue take no more.
    bool closing = false, busy = false;
    bool hang_up = false; // once the queue is out, the tab is told to close
    std::thread writer;
    // Read by the connection's own civetweb thread alone: a message in parts.
    std::string partial;
};

std::string lower(std::string s)
{
    // The character goes in as unsigned char because tolower is undefined for negative values,
    // which a plain char above 127 may be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The host of a Host header, without its port.
std::string host_name(const std::string &header)
{
    // An IPv6 host has colons of its own, so the brackets mark its end: [::1]:8080 gives ::1,
    // while localhost:8080 is cut at its first colon below.
    if (!header.empty() && header[0] == '[')
        return header.substr(1, header.find(']') - 1);
    const size_t colon = header.find(':');
    return lower(colon == std::string::npos ? header : header.substr(0, colon));
}

bool is_address(const std::string &name)
{
    // Sized for the larger of the two families; only the result of inet_pton is used, not the
    // bytes.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

bool same_text(const std::string &a, const std::string &b)
{
    // The time taken does not tell how much of a guess was right.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // Runs over the whole of a, which at both calls is the text the client gave. Differences are
    // only ever added to diff, so unequal lengths, which set it to 1 at the start, cannot be
    // undone by matching characters.
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

// headers must be empty or whole lines each ending in CR LF, as it is put in just before the
// Connection line. The body is written by its length, so it may hold zero bytes, as an image does.
void respond(mg_connection *c, int status, const char *reason, const char *type, const std::string &body,
             const std::string &headers = "")
{
    mg_printf(c,
              "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
              "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n%sConnection: close\r\n\r\n",
              status, reason, type, body.size(), headers.c_str());
    mg_write(c, body.data(), body.size());
}

void respond_file(mg_connection *c, int status, const char *reason, const PageFile &f, const std::string &headers = "")
{
    respond(c, status, reason, f.type, std::string(reinterpret_cast<const char *>(f.bytes), f.size), headers);
}

} // namespace

struct WebServer::Impl {
    WebOptions options;
    mg_context *ctx = nullptr;
    int port = 0;
    int wake = -1;
    // Guards events, which civetweb's threads fill and the tool's thread empties.
    std::mutex events_m;
    std::vector<WebEvent> events;
    // Guards tabs and next_id. It is not held while a writer is joined or a queue is waited for,
    // as either would stop every other tab.
    std::mutex tabs_m;
    std::map<uint64_t, std::shared_ptr<Tab>> tabs;
    uint64_t next_id = 1;

    void post(WebEvent e)
    {
        {
            // The event goes into the list before the wake is written, so the thread it wakes
            // finds it there.
            const std::lock_guard<std::mutex> lock(events_m);
            events.push_back(std::move(e));
        }
        const uint64_t one = 1;
        // A full counter already wakes the tool's thread.
        const ssize_t woken = write(wake, &one, sizeof one);
        (void)woken;
    }

    // A foreign page can point its own domain name at this machine, and the browser then sends
    // that name as Host. Names other than localhost and the listen host are therefore turned away;
    // a bare address passes, because it cannot be such a name. A request without Host is refused.
    bool host_ok(const mg_connection *c) const
    {
        const char *host = mg_get_header(c, "Host");
        if (host == nullptr)
            return false;
        const std::string name = host_name(host);
        return name == "localhost" || is_address(name) || name == options.listen.host;
    }

    // Browsers let any page open a WebSocket to any host but name the page's origin, so it must
    // match Host, port included: a page from localhost:9000 is refused at localhost:8080. A client
    // that sends no Origin, as programs outside a browser do, passes this check.
    bool origin_ok(const mg_connection *c) const
    {
        const char *origin = mg_get_header(c, "Origin");
        const char *host = mg_get_header(c, "Host");
        return origin == nullptr || (host != nullptr && lower(origin) == "http://" + lower(host));
    }

    bool token_ok(const mg_connection *c) const
    {
        if (!options.token)
            return true;
        const char *cookies = mg_get_header(c, "Cookie");
        // Holds one character more than the longest token, plus the terminator. A cookie that does
        // not fit makes mg_get_cookie return a negative number, which is refused like a missing or
        // an empty one.
        char given[kLongestToken + 2] = {};
        return cookies != nullptr && mg_get_cookie(cookies, kCookie, given, sizeof given) > 0 &&
               same_text(given, *options.token);
    }

    void login(mg_connection *c);
    int request(mg_connection *c);
    int ws_connect(const mg_connection *c);
    void ws_ready(mg_connection *c);
    int ws_data(mg_connection *c, int flags, const char *data, size_t n);
    void ws_close(const mg_connection *c);
};

namespace {

// Looks the path up and falls back to the login page, so callers always get a page to send.
const PageFile &page_or_login(const std::string &path)
{
    const PageFile *f = page_file(path);
    if (f == nullptr)
        f = page_file("/login.html");
    if (f == nullptr)
        std::abort(); // the login page is carried inside the tool: only a broken build lacks it
    return *f;
}

// The token from the login form's body or the printed URL's query.
std::string token_given(mg_connection *c)
{
    const mg_request_info *info = mg_get_request_info(c);
    std::string form;
    if (std::strcmp(info->request_method, "POST") == 0) {
        char body[kLongestToken + 64] = {};
        // The body is bounded by the buffer, which has room for the longest token and its field
        // name; a failed read counts as an empty form.
        const int n = mg_read(c, body, sizeof body - 1);
        form.assign(body, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (info->query_string != nullptr) {
        form = info->query_string;
    }
    // mg_get_var also undoes the URL encoding. A missing, empty or overlong token comes back as
    // the empty string, which login takes as none given.
    char token[kLongestToken + 2] = {};
    return mg_get_var(form.c_str(), form.size(), "token", token, sizeof token) > 0 ? token : "";
}

} // namespace

// A right token is answered with the cookie and a redirect to the panel, which also takes the
// token out of the browser's address bar. With no token set the redirect goes out alone. A visit
// without a token gets the form with 200, a wrong one the form with 403.
void WebServer::Impl::login(mg_connection *c)
{
    const std::string given = token_given(c);
    if (!options.token || (!given.empty() && same_text(given, *options.token))) {
        // The client's text is put into a header only here, where it is already known to equal the
        // token.
        const std::string cookie = options.token ? std::string("Set-Cookie: ") + kCookie + "=" + given +
                                                       "; Path=/; HttpOnly; SameSite=Strict\r\n"
                                                 : "";
        respond(c, 303, "See Other", "text/plain; charset=utf-8", "", cookie + "Location: /\r\n");
        return;
    }
    respond_file(c, given.empty() ? 200 : 403, given.empty() ? "OK" : "Forbidden", page_or_login("/login.html"));
}

// The order of the checks matters: Host comes before everything, login before the token check,
// since it is how a client gets the token cookie, and the token before the lookup, so a client
// without it cannot learn which pages exist.
int WebServer::Impl::request(mg_connection *c)
{
    const mg_request_info *info = mg_get_request_info(c);
    const std::string path = info->local_uri != nullptr ? info->local_uri : "";
    const std::string method = info->request_method;
    if (!host_ok(c)) {
        respond(c, 403, "Forbidden", "text/plain; charset=utf-8", "this server is not known by that name\n");
        return 403;
    }
    if (path == "/login" && (method == "GET" || method == "POST")) {
        login(c);
        // civetweb takes any value but 0 as handled; login has sent its own status, which may be
        // 303 or 403.
        return 200;
    }
    if (method != "GET") {
        respond(c, 405, "Method Not Allowed", "text/plain; charset=utf-8", "GET only\n", "Allow: GET\r\n");
        return 405;
    }
    // The login page's own files, those whose path starts with /login., must load before there is
    // a cookie, or the form would come without its style and script.
    const bool public_file = path.rfind("/login.", 0) == 0;
    if (!public_file && !token_ok(c)) {
        respond_file(c, 401, "Unauthorized", page_or_login("/login.html"));
        return 401;
    }
    const PageFile *f = page_file(path == "/" ? "/index.html" : path);
    if (f == nullptr) {
        respond(c, 404, "Not Found", "text/plain; charset=utf-8", "no such page\n");
        return 404;
    }
    respond_file(c, 200, "OK", *f);
    return 200;
}

// Decides on the handshake: 0 accepts, anything else makes civetweb drop the connection. The token
// is checked here again because a WebSocket request does not pass through request().
int WebServer::Impl::ws_connect(const mg_connection *c)
{
    if (!host_ok(c) || !origin_ok(c) || !token_ok(c))
        return 1;
    const std::lock_guard<std::mutex> lock(tabs_m);
    return tabs.size() < options.most_tabs ? 0 : 1;
}

namespace {

// The body of a tab's writer thread. It sleeps until there is something to send or the tab closes,
// and sends what is queued before it heeds closing, so whoever wants the rest dropped must clear
// the outbox.
void write_out(Tab &tab)
{
    std::unique_lock<std::mutex> lock(tab.m);
    for (;;) {
        tab.cv.wait(lock, [&] { return !tab.outbox.empty() || tab.closing; });
        if (tab.outbox.empty()) {
            // Only a close decided on this side sends a close frame. ws_close sets closing without
            // hang_up, because there the connection has already ended.
            if (tab.hang_up)
                mg_websocket_write(tab.conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, "", 0);
            return;
        }
        const std::string message = std::move(tab.outbox.front());
        tab.outbox.pop_front();
        tab.busy = true;
        // The lock is let go during the write, which may block on a slow network; otherwise queue,
        // and with it the tool's thread, would wait for the browser.
        lock.unlock();
        const int n = mg_websocket_write(tab.conn, MG_WEBSOCKET_OPCODE_TEXT, message.data(), message.size());
        lock.lock();
        tab.busy = false;
        // Wakes close_all, which waits on the same condition variable for the queue to be empty
        // and the write done.
        tab.cv.notify_all();
        if (n <= 0) {
            // A failed write ends the writer; the tab itself stays in the map until civetweb calls
            // ws_close, which joins the thread.
            tab.outbox.clear();
            return;
        }
    }
}

} // namespace

void WebServer::Impl::ws_ready(mg_connection *c)
{
    auto tab = std::make_shared<Tab>();
    tab->conn = c;
    {
        const std::lock_guard<std::mutex> lock(tabs_m);
        tab->id = next_id++;
        // The map's shared pointer keeps the tab alive for the raw pointers given to the
        // connection and the writer below. It is entered before Opened is posted, so an answer to
        // that event finds the tab.
        tabs[tab->id] = tab;
    }
    mg_set_user_connection_data(c, tab.get());
    tab->writer = std::thread(write_out, std::ref(*tab));
    post({WebEvent::Kind::Opened, tab->id, mg_get_request_info(c)->remote_addr});
}

// Returning 1 keeps the connection and 0 ends it. The low four bits of flags are the opcode and
// 0x80 marks the last part: 0x81 is a whole text message, 0x01 the first part of one, and 0x80 the
// final continuation.
int WebServer::Impl::ws_data(mg_connection *c, int flags, const char *data, size_t n)
{
    auto *tab = static_cast<Tab *>(mg_get_user_connection_data(c));
    const int opcode = flags & 0xf;
    if (tab == nullptr || opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE)
        return 0;
    if (opcode != MG_WEBSOCKET_OPCODE_TEXT && opcode != MG_WEBSOCKET_OPCODE_CONTINUATION &&
        opcode != MG_WEBSOCKET_OPCODE_BINARY)
        return 1; // a ping or a pong
    // A message longer than any the panel sends is kept only far enough
    // for its reader to refuse it.
    const size_t room = kLongestPanelMessage + 1 - std::min(tab->partial.size(), kLongestPanelMessage + 1);
    tab->partial.append(data, std::min(n, room));
    if ((flags & 0x80) == 0)
        return 1; // more of it to come
    post({WebEvent::Kind::Message, tab->id, std::move(tab->partial)});
    // A moved-from string has no certain content, so it is emptied before the next message.
    tab->partial.clear();
    return 1;
}

// Takes the tab out of the map first, so send can no longer reach it, then stops its writer. kept
// holds the tab alive after the erase.
void WebServer::Impl::ws_close(const mg_connection *c)
{
    auto *tab = static_cast<Tab *>(mg_get_user_connection_data(c));
    // No tab was attached if the connection ended before ws_ready ran.
    if (tab == nullptr)
        return;
    std::shared_ptr<Tab> kept;
    {
        const std::lock_guard<std::mutex> lock(tabs_m);
        const auto it = tabs.find(tab->id);
        if (it == tabs.end())
            return;
        kept = it->second;
        tabs.erase(it);
    }
    {
        const std::lock_guard<std::mutex> lock(kept->m);
        kept->closing = true;
        // Nothing can be delivered any more; without this the writer would try each queued message
        // before it ended.
        kept->outbox.clear();
    }
    kept->cv.notify_all();
    // The writer must be done before this returns, because civetweb then frees the connection it
    // writes to. Closed is posted last, after every message this tab sent.
    kept->writer.join();
    post({WebEvent::Kind::Closed, kept->id, ""});
}

namespace {

WebServer::Impl &impl_of(const mg_connection *c)
{
    // The user data is the pointer start() hands to civetweb. It stays right when the unique_ptr
    // moves into the WebServer, since the Impl itself does not move.
    return *static_cast<WebServer::Impl *>(mg_get_user_data(mg_get_context(c)));
}

int on_request(mg_connection *c, void *) { return impl_of(c).request(c); }
int on_ws_connect(const mg_connection *c, void *) { return impl_of(c).ws_connect(c); }
void on_ws_ready(mg_connection *c, void *) { impl_of(c).ws_ready(c); }
int on_ws_data(mg_connection *c, int flags, char *data, size_t n, void *) { return impl_of(c).ws_data(c, flags, data, n); }
void on_ws_close(const mg_connection *c, void *) { impl_of(c).ws_close(c); }
// What civetweb says of a client that went wrong is the client's business.
int on_log(const mg_connection *, const char *) { return 1; }

// civetweb's threads are made inside mg_start: with every signal blocked
// there, they take none, and the signals stay the tool's main thread's. It
// also sets SIGPIPE aside, which the signal rule catches: that is put back.
mg_context *start_civetweb(mg_init_data &init, mg_error_data &error)
{
    sigset_t all, before;
    sigfillset(&all);
    struct sigaction pipe_rule {};
    sigaction(SIGPIPE, nullptr, &pipe_rule);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    mg_context *ctx = mg_start2(&init, &error);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(SIGPIPE, &pipe_rule, nullptr);
    return ctx;
}

} // namespace

WebServer::WebServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Can be asked before anything is started, so an address this build cannot serve is refused along
// with the other bad options.
Expected<Done> WebServer::can_listen(const ListenAddress &where)
{
    constexpr unsigned kIpv6 = 8; // civetweb's feature bit
    if (where.ipv6 && mg_check_feature(kIpv6) == 0)
        return Refusal{Refused::Malformed, where.text() + ": the panel's server library (civetweb) was built without "
                                                          "IPv6; listen on an IPv4 address"};
    return Done{};
}

Expected<std::unique_ptr<WebServer>> WebServer::start(const WebOptions &options)
{
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0)
        return Refusal{Refused::Failed, "cannot make an event descriptor: " + std::generic_category().message(errno)};
    mg_init_library(0);
    const std::string ports = options.listen.text();
    // civetweb keeps a worker thread on each WebSocket for as long as it is open, so the 8 on top
    // of most_tabs are what is left to answer page requests when every tab is taken.
    const std::string threads = std::to_string(options.most_tabs + 8);
    // Names and values in turn, ended by a null. ports and threads are named variables because the
    // array only points into them and they must live through the start.
    const char *config[] = {"listening_ports", ports.c_str(), "num_threads", threads.c_str(),
                            "request_timeout_ms", "10000", "websocket_timeout_ms", "5000",
                            "enable_websocket_ping_pong", "yes", "max_request_size", "16384", nullptr};
    mg_callbacks callbacks{};
    callbacks.log_message = on_log;
    mg_init_data init{&callbacks, impl.get(), config};
    char text[256] = {};
    unsigned code = 0;
    mg_error_data error{&code, text, sizeof text};
    impl->ctx = start_civetweb(init, error);
    if (impl->ctx == nullptr)
        return Refusal{Refused::Unusable, "cannot listen on " + ports + (text[0] != 0 ? std::string(": ") + text : "")};
    mg_server_port bound{};
    // With port 0 the system chooses, so the bound port is asked for; if civetweb does not tell
    // it, the configured one stands.
    impl->port = mg_get_server_ports(impl->ctx, 1, &bound) == 1 ? bound.port : options.listen.port;
    mg_set_request_handler(impl->ctx, "/", on_request, nullptr);
    mg_set_websocket_handler(impl->ctx, "/ws", on_ws_connect, on_ws_ready, on_ws_data, on_ws_close, nullptr);
    return std::unique_ptr<WebServer>(new WebServer(std::move(impl)));
}

namespace {

// civetweb's threads look at their stop flag only between waits of up to two
// seconds on their sockets, so a server that is only told to stop takes that
// long to end. Every socket of the panel's port (the listener, each tab's
// connection) is shut for reading first: each wait ends at once, the
// listener's thread finds the flag, and each tab's thread reads the end of
// its connection, while what was said to the tab still goes out.
void wake_civetweb(int port)
{
    rlimit most{};
    getrlimit(RLIMIT_NOFILE, &most);
    // The cap keeps the loop short where the descriptor limit is huge or unlimited, and keeps the
    // value within an int.
    const int last = static_cast<int>(std::min<rlim_t>(most.rlim_cur, 65536));
    for (int fd = 0; fd < last; ++fd) {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        int type = 0;
        socklen_t type_size = sizeof type;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) != 0 ||
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM)
            continue;
        // An accepted connection has the same local port as its listener, so this one comparison
        // finds both. The -1 for other families matches no port.
        const int local = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port)
                          : a.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port)
                                                   : -1;
        int listening = 0;
        socklen_t listening_size = sizeof listening;
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listening_size);
        // A connection is shut for reading only, so a farewell still on its way out is not cut
        // off.
        if (local == port)
            shutdown(fd, listening != 0 ? SHUT_RDWR : SHUT_RD);
    }
}

} // namespace

// The waits are ended first, as mg_stop blocks until civetweb's threads are done. The eventfd is
// closed after that, because ws_close still posts to it while they wind down.
WebServer::~WebServer()
{
    if (impl_->ctx != nullptr) {
        wake_civetweb(impl_->port);
        mg_stop(impl_->ctx);
    }
    close(impl_->wake);
}

int WebServer::port() const { return impl_->port; }
int WebServer::wake_fd() const { return impl_->wake; }

// The counter is cleared before the list is taken. An event posted in between is then returned now
// and causes one needless wake; the other way round its wake would be lost and it would lie there
// until the next event.
std::vector<WebEvent> WebServer::take_events()
{
    uint64_t count = 0;
    const ssize_t read_count = read(impl_->wake, &count, sizeof count); // none yet: nothing came
    (void)read_count;
    const std::lock_guard<std::mutex> lock(impl_->events_m);
    std::vector<WebEvent> out;
    out.swap(impl_->events);
    return out;
}

namespace {

// A tab that has let this many messages pile up is let go: it is told to close.
void queue(Tab &tab, const std::string &text, size_t most)
{
    {
        const std::lock_guard<std::mutex> lock(tab.m);
        if (tab.closing)
            return;
        if (tab.outbox.size() >= most) {
            // The backlog is dropped, so the writer's next step is the close frame. The tab leaves
            // the map only when civetweb reports the connection closed, and until then further
            // messages are ignored.
            tab.closing = tab.hang_up = true;
            tab.outbox.clear();
        } else {
            tab.outbox.push_back(text);
        }
    }
    tab.cv.notify_all();
}

} // namespace

void WebServer::send(uint64_t tab, const std::string &text)
{
    // Held until the message is queued, so the tab cannot leave the map halfway. An unknown tab is
    // passed over, as it may have closed since the tool last looked.
    const std::lock_guard<std::mutex> lock(impl_->tabs_m);
    const auto it = impl_->tabs.find(tab);
    if (it != impl_->tabs.end())
        queue(*it->second, text, impl_->options.outbox);
}

void WebServer::close_all(std::chrono::milliseconds within)
{
    const auto until = std::chrono::steady_clock::now() + within;
    // A copy of the list, so that tabs_m is free during the waits and a tab can close meanwhile;
    // the shared pointers keep such a tab valid.
    std::vector<std::shared_ptr<Tab>> tabs;
    {
        const std::lock_guard<std::mutex> lock(impl_->tabs_m);
        for (const auto &[id, tab] : impl_->tabs)
            tabs.push_back(tab);
    }
    for (const auto &tab : tabs) {
        std::unique_lock<std::mutex> lock(tab->m);
        // The deadline is one for all tabs. Once it has passed, the remaining tabs are not waited
        // for and what they still have queued is dropped below.
        tab->cv.wait_until(lock, until, [&] { return tab->outbox.empty() && !tab->busy; });
        tab->outbox.clear();
        // Only asks the writers to send the close frame and end; it does not wait for them, which
        // ws_close does by joining.
        tab->closing = tab->hang_up = true;
        tab->cv.notify_all();
    }
}

} // namespace tavo
