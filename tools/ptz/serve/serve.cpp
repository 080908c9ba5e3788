// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The tavo_cctv authors
#include "ptz/serve/serve.h"

#include <iostream>
#include <sys/random.h>

#include "ptz/base/process/output.h"
#include "ptz/base/process/reporter.h"
#include "ptz/base/process/signal_rule.h"
#include "ptz/input/access_token.h"
#include "ptz/input/listen_address.h"
#include "ptz/input/site_file.h"
#include "ptz/serve/control.h"
#include "ptz/serve/script_port.h"
#include "ptz/serve/web_server.h"
#include "support/serial_line.h"

namespace tavo {
namespace {

// Tabs and script clients, each told what Control says to it.
class Transports : public Replies {
public:
    // script may be null, when no script port was asked for; lines for script clients are then
    // dropped. Both servers must outlive this object, which only refers to them.
    Transports(WebServer &web, ScriptPort *script) : web_(web), script_(script) {}
    void send(ClientKey to, const std::string &line) override
    {
        // Tabs and script clients are each numbered from 1 by their own server, so the number
        // alone does not tell them apart: to.script picks the server first.
        if (!to.script)
            web_.send(to.n, line);
        else if (script_ != nullptr)
            script_->reply(to.n, line);
    }

private:
    WebServer &web_;
    ScriptPort *script_;
};

// Makes 32 hex digits from 16 random bytes, the high half of each byte first: 0xa7 becomes "a7".
// Fewer bytes than asked for count as a failure, so a token is never partly made of unset memory.
Expected<std::string> made_token()
{
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return Refusal{Refused::Failed, "cannot make an access token: no random bytes"};
    std::string token;
    for (const unsigned char b : bytes) {
        constexpr char kHex[] = "0123456789abcdef";
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Beyond loopback the token is asked for: from the file, or made now.
Expected<std::optional<std::string>> access_token(const ServeOptions &o, const ListenAddress &where)
{
    // A token file counts on loopback too. Without one, loopback gives an empty optional, which
    // means no token is asked for and is not the same as a refusal.
    if (!o.token_file.empty()) {
        auto t = load_token(o.token_file);
        if (!t)
            return t.refusal_after("--token-file: ");
        return std::optional<std::string>(*t);
    }
    if (where.loopback)
        return std::optional<std::string>();
    auto t = made_token();
    if (!t)
        return t.refusal();
    return std::optional<std::string>(*t);
}

// Where the panel and the script port listen, and the token: read and
// checked before the port is opened, so a bad option never touches the line.
struct ServerSetup {
    ListenAddress panel;
    std::optional<ListenAddress> script;
    std::optional<std::string> token;
    bool token_shown = false; // made now, printed in the URL
};

// Checks the options in the order listen address, script port, token, and stops at the first bad
// one, naming its option in the refusal. No socket is opened here.
Expected<ServerSetup> server_setup(const ServeOptions &o)
{
    const auto where = parse_listen_address(o.listen);
    if (!where)
        return where.refusal_after("--listen: ");
    if (auto ok = WebServer::can_listen(*where); !ok)
        return ok.refusal_after("--listen: ");
    ServerSetup setup{*where, std::nullopt, std::nullopt, false};
    if (!o.script_port.empty()) {
        const auto at = parse_listen_address(o.script_port);
        if (!at)
            return at.refusal_after("--script-port: ");
        if (!at->loopback)
            return Refusal{Refused::Malformed, "--script-port: " + at->text() +
                                                   " is beyond loopback, where a script client gives no token: reach it "
                                                   "through an SSH tunnel"};
        setup.script = *at;
    }
    const auto token = access_token(o, *where);
    if (!token)
        return token.refusal();
    setup.token = *token;
    // A token read from a file is known to its owner already and is not printed; only one made now
    // has to be shown, or nobody could log in.
    setup.token_shown = setup.token && o.token_file.empty();
    return setup;
}

struct Servers {
    std::unique_ptr<WebServer> web;
    std::unique_ptr<ScriptPort> script;
};

// Starts the panel first and then the script port. If the script port is refused, the web server
// already held in s is stopped by its destructor on the way out.
Expected<Servers> start_servers(const ServerSetup &setup)
{
    Servers s;
    auto web = WebServer::start(WebOptions{setup.panel, setup.token});
    if (!web)
        return web.refusal();
    s.web = std::move(*web);
    // The URL carries the port the server reports, not the one in the options, since the two
    // differ when port 0 was asked for.
    std::string url = "control panel: http://" + setup.panel.with_port(s.web->port()) + "/";
    if (setup.token_shown)
        url += "login?token=" + *setup.token; // the one place the token is shown
    say(url);
    if (setup.panel.unspecified)
        say("(on every address of this machine: open it with one a browser can reach, in place of " + setup.panel.host +
            ")");
    if (setup.script) {
        auto script = ScriptPort::listen(*setup.script, 8);
        if (!script)
            return script.refusal();
        s.script = std::move(*script);
        say("script port: " + setup.script->with_port(s.script->port()));
    }
    return s;
}

// What the tabs and the script clients said since the last wait, in order
// of kind: a tab's socket closing is acted on with the rest of its messages.
void take_what_came(Control &control, Servers &s, const std::vector<pollfd> &fds)
{
    // Tab events come from the web server's own queue and need no fds; the script port reads its
    // sockets here and needs the same fds that descriptors() filled before the wait.
    for (const WebEvent &e : s.web->take_events()) {
        const ClientKey key{false, e.tab};
        if (e.kind == WebEvent::Kind::Opened)
            control.opened(key, e.text);
        else if (e.kind == WebEvent::Kind::Message)
            control.panel_message(key, e.text);
        else
            control.closed(key);
    }
    if (!s.script)
        return;
    for (const ScriptEvent &e : s.script->read(fds)) {
        const ClientKey key{true, e.client};
        if (e.kind == ScriptEvent::Kind::Opened)
            control.opened(key, e.peer);
        else if (e.kind == ScriptEvent::Kind::Line)
            control.script_line(key, e.line);
        else
            control.closed(key);
    }
}

// One round waits, hands the input to control, runs what is due and then publishes the state, so
// the state sent out already reflects the input of that round. A stop ends the loop without taking
// what came during that wait.
void serve_until_done(Session &session, Control &control, Servers &s)
{
    while (!session.done()) {
        // Built anew each round, because script clients change and so does whether each waits to
        // write. The web server needs just one entry, since its own threads do the socket work and
        // signal through wake_fd.
        std::vector<pollfd> fds{{s.web->wake_fd(), POLLIN, 0}};
        if (s.script)
            s.script->descriptors(fds);
        const Woke woke = session.wait(fds.data(), fds.size(), control.next_deadline());
        if (woke == Woke::Stop)
            break;
        take_what_came(control, s, fds);
        control.tick();
        control.publish_state();
    }
}

} // namespace

// Goes from the checks that need no hardware to the session and then to the servers, and back in
// reverse. The locals are declared in the order they depend on each other: control refers to the
// session, the log and out, and out to the servers, so control is destroyed first.
int run_serve(const LoadedModule &module, const ServeOptions &o)
{
    const auto chosen = choose_camera(o.site_path, o.camera);
    if (!chosen)
        return refuse(chosen.refusal(), "serve");
    const Site *site = chosen->get();
    const auto setup = server_setup(o);
    if (!setup)
        return refuse(setup.refusal());
    SessionOptions bound = o.session;
    bound.address = chosen->address;
    name_output(o.json ? "the JSON" : "the trace");
    PanelLog log(std::cout, o.json, bound.port, describe_line_settings(module.config()));
    auto session = Session::open(module, bound, log);
    if (!session)
        return refuse(session.refusal());
    log.take(); // the binding, which no client asked for
    auto servers = start_servers(*setup);
    // The session is open by now and is ended before the refusal is returned; the exit status
    // tells of the servers, not of the session's end.
    if (!servers) {
        (*session)->end();
        return refuse(servers.refusal());
    }
    Transports out(*servers->web, servers->script.get());
    ControlLimits limits;
    limits.hold_limit = o.hold_limit;
    Control control(**session, log, site, out, limits);
    control.publish_state();
    serve_until_done(**session, control, *servers);
    // The session ends before the clients are told goodbye, so a client that reads the farewell
    // knows no more calls follow. Its status is kept as the exit code.
    const int status = (*session)->end();
    log.take();
    // bye comes before close_all, which writes out what is queued and then closes: a farewell sent
    // after it would be dropped.
    control.bye(stop_requested() ? "the server was ended by " + signal_name(stop_signal())
                                 : "the server ended: a call failed or the line was given up on (its stderr says which)");
    // The panel and the script port are closed one after the other, so a slow client in each can
    // delay the exit by about a second in all.
    servers->web->close_all(std::chrono::milliseconds(500));
    if (servers->script)
        servers->script->close_all(std::chrono::milliseconds(500));
    return status;
}

} // namespace tavo
